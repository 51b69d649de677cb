// The small dialogs and the parameter dialog's control reactions, offscreen
// and without a network.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

#include "Authf.h"
#include "Confirmf.h"
#include "Detailf.h"
#include "fakes.h"

// QtTest runs each private slot below as one test function, in the declared order.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void authorizationFieldsAreEmptyAtEveryOpening();
  void confirmationShowsTheAddressesMarked();
  void detailShowsTheDeviceAndReacts();
  void detailWithoutSupportDisablesTheSwitches();
};

void DialogsTest::authorizationFieldsAreEmptyAtEveryOpening() {
  // A fresh form on each pass shows that nothing typed into an earlier form carries into the next
  // one.
  for (int opening = 0; opening < 2; ++opening) {
    TAuthForm form;
    auto* user = form.findChild<QLineEdit*>("UserEdit");
    auto* password = form.findChild<QLineEdit*>("PassEdit");
    QCOMPARE(form.windowTitle(), QString("Authorization"));
    QVERIFY(user->text().isEmpty());
    QVERIFY(password->text().isEmpty());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // keyClicks sends real key events, so the accessors return what the editors hold.
    QTest::keyClicks(user, "admin");
    QTest::keyClicks(password, "secret");
    QCOMPARE(form.userName(), QString("admin"));
    QCOMPARE(form.password(), QString("secret"));
  }
}

void DialogsTest::confirmationShowsTheAddressesMarked() {
  // The first argument is the device address, the second the local network pattern.
  TConfirmForm form("192.168.5.7", "192.168.1.X");
  QCOMPARE(form.windowTitle(), QString("Confirm"));
  const QString html = form.findChild<QTextBrowser*>("MessageText")->toHtml();
  const QString text = form.findChild<QTextBrowser*>("MessageText")->toPlainText();
  QVERIFY(text.startsWith("IP address 192.168.5.7 is out of your local network range 192.168.1.X !"));
  // The red span must be 5.7, the part after the 192.168 prefix the two share; on failure the HTML
  // is printed.
  QVERIFY2(html.contains("color:#ff0000;\">5.7</span>"), qPrintable(html));
  // Neither button is the default one.
  QVERIFY(!form.findChild<QPushButton*>("YesButton")->isDefault());
  QVERIFY(!form.findChild<QPushButton*>("NoButton")->isDefault());
}

void DialogsTest::detailShowsTheDeviceAndReacts() {
  veludps_module device =
      velconfig::testing::Device("02:00:00:00:00:01", "10.0.0.5", "Pump", "SM-110 Sensor Monitor", 2);
  // Four support flags are set while TCP setup itself stays off; web_supported stays 0 from
  // Device.
  device.dhcp_supported = device.tcp_setup_supported = device.ip_filter_supported = device.name_supported = 1;
  device.tcp_setup_enabled = 0;
  Udpsglobal global;
  velconfig::testing::FakeEngine engine;
  velconfig::testing::FakePlatform platform;
  // The form works on the fakes, so nothing reaches a network.
  TDetailForm form(device, global, engine, platform);
  QCOMPARE(form.windowTitle(), QString("Details"));
  // The same name (code) text that DeviceTypeText gives.
  QCOMPARE(form.findChild<QLineEdit*>("DeviceEdit")->text(), QString("SM-110 Sensor Monitor (2)"));
  QCOMPARE(form.findChild<QLineEdit*>("DHCPEdit")->text(), QString("Supported"));
  QCOMPARE(form.findChild<QLineEdit*>("NameEdit")->text(), QString("Pump"));
  QVERIFY(form.findChild<QCheckBox*>("ValidCheckBox")->isChecked());

  // The filter is off for 0.0.0.0 / 0.0.0.0; unchecking it later resets both fields.
  auto* filter = form.findChild<QGroupBox*>("EnableFilterCheckBox");
  auto* filter_ip = form.findChild<QLineEdit*>("IPFilterEdit");
  QVERIFY(!filter->isChecked());
  QVERIFY(!filter_ip->isEnabled());
  // Checking the group enables its editors.
  filter->setChecked(true);
  QVERIFY(filter_ip->isEnabled());
  filter_ip->setText("10.0.0.0");
  filter->setChecked(false);
  QCOMPARE(filter_ip->text(), QString("0.0.0.0"));
  QCOMPARE(form.findChild<QLineEdit*>("IPMaskFilterEdit")->text(), QString("0.0.0.0"));

  // DHCP: addresses disabled, markers shown.
  auto* dhcp = form.findChild<QCheckBox*>("DHCPCheckBox");
  dhcp->setChecked(true);
  QVERIFY(!form.findChild<QLineEdit*>("IPEdit")->isEnabled());
  // isHidden reads the widget's own hide flag. The form is never shown, so isVisible would be
  // false for every widget.
  QVERIFY(!form.findChild<QLabel*>("MaskDhcpLabel")->isHidden());
  dhcp->setChecked(false);
  QVERIFY(form.findChild<QLineEdit*>("GatewayEdit")->isEnabled());
  QVERIFY(form.findChild<QLabel*>("IPDhcpLabel")->isHidden());

  // "Open" follows TCP setup support at first, then the check box.
  auto* open = form.findChild<QPushButton*>("TCPSetupButton");
  // Enabled at opening through tcp_setup_supported, although tcp_setup_enabled is 0.
  QVERIFY(open->isEnabled());
  form.findChild<QCheckBox*>("TCPCheckBox")->setChecked(true);
  form.findChild<QCheckBox*>("TCPCheckBox")->setChecked(false);
  QVERIFY(!open->isEnabled());
  // web_supported is 0, so the web button is off.
  QVERIFY(!form.findChild<QPushButton*>("WEBBitBtn")->isEnabled());  // no web page
}

void DialogsTest::detailWithoutSupportDisablesTheSwitches() {
  // Device sets no support flag.
  veludps_module device = velconfig::testing::Device("02:00:00:00:00:02", "10.0.0.6");
  // Only the filter address is non-zero, and that alone checks the filter group.
  std::strcpy(device.filter_ip, "10.0.0.0");
  device.web_supported = 1;
  Udpsglobal global;
  velconfig::testing::FakeEngine engine;
  velconfig::testing::FakePlatform platform;
  TDetailForm form(device, global, engine, platform);
  QCOMPARE(form.findChild<QLineEdit*>("DHCPEdit")->text(), QString("Not supported"));
  for (const char* name : {"DHCPCheckBox", "NVTCheckBox", "TCPCheckBox", "TEACheckBox"})
    QVERIFY2(!form.findChild<QCheckBox*>(name)->isEnabled(), name);
  QVERIFY(!form.findChild<QLineEdit*>("NameEdit")->isEnabled());
  QVERIFY(!form.findChild<QPushButton*>("DefaultsBitBtn")->isEnabled());
  // isVisibleTo tells whether the button would show once the form is shown; this form never is.
  QVERIFY(!form.findChild<QPushButton*>("VelLoaderButton")->isVisibleTo(&form));
  QVERIFY(form.findChild<QGroupBox*>("EnableFilterCheckBox")->isChecked());  // a filter is set
  form.findChild<QLineEdit*>("IPEdit")->setText("10.0.0.9");
  // The URL takes the address typed in IPEdit at the moment of the click, not the record's
  // 10.0.0.6.
  QTest::mouseClick(form.findChild<QPushButton*>("WEBBitBtn"), Qt::LeftButton);  // the address now typed
  QCOMPARE(platform.urls, std::vector<std::string>{"http://10.0.0.9:80"});
}

int main(int argc, char** argv) {
  // Set before QApplication is built, because Qt picks the platform plugin at construction.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  DialogsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "dialogs_test.moc"
