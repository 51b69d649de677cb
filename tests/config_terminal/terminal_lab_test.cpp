// The terminal window against a simulated device's setup console: the
// negotiation is not shown, typed keys reach the device (whose echo shows
// them), macros are sent and kept for the next window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Dialogs.h"
#include "Telnetf.h"
#include "labkit.h"

namespace {

// One simulated device of type 13 is started once and shared by every test. Each test instance
// gets its own settings directory.
class Terminal : public testing::Test {
 protected:
  // Outside a lab, from_env yields nothing and device_ stays null, and SetUp turns that into a
  // skip.
  static void SetUpTestSuite() {
    auto lab = labkit::Lab::from_env();
    if (!lab) return;
    lab_ = new labkit::Lab(*lab);
    device_ = new labkit::Devsim(*lab_, {"--count", "1", "--types", "13"});
  }
  static void TearDownTestSuite() {
    // The device is deleted before the lab it was started in, the reverse of the creation order.
    delete device_;
    delete lab_;
  }
  void SetUp() override {
    if (!device_) GTEST_SKIP() << "not inside a lab (run through lab/run-test)";
    // User-scope native settings go to this test's temporary directory, so macros saved by one
    // test's windows are not read back in another test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
    // The address and the setup port come from the simulator's initial description of its only
    // device.
    ip_ = QString::fromStdString(device_->initial()["devices"][0]["ip"].get<std::string>());
    port_ = device_->initial()["devices"][0]["tcp_setup_port"].get<quint16>();
  }

  // A terminal window connected to the device, its greeting shown.
  std::unique_ptr<TTelnetForm> Open() {
    // The second argument is the port the window connects to, and Connect then supplies the
    // address.
    auto form = std::make_unique<TTelnetForm>(nullptr, port_);
    form->Connect(ip_);
    form->show();
    form->activateWindow();
    // EXPECT rather than ASSERT lets Open still return the form when the greeting's "> " prompt
    // never arrives within 10 s.
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(*form).endsWith("> "); }, 10000))
        << Text(*form).toStdString();
    return form;
  }
  // Widgets are looked up by object name, so a renamed widget makes these return null.
  static QPlainTextEdit* Memo(TTelnetForm& form) { return form.findChild<QPlainTextEdit*>("TerminalMemo"); }
  static QString Text(TTelnetForm& form) { return Memo(form)->toPlainText(); }

  static inline labkit::Lab* lab_ = nullptr;
  static inline labkit::Devsim* device_ = nullptr;
  QTemporaryDir settings_dir_;
  QString ip_;
  quint16 port_ = 0;
};

TEST_F(Terminal, ShowsTheConsoleWithoutNegotiationAndSendsKeysAndMacros) {
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), "TCP Setup - " + ip_);
  const QString greeting = Text(*form);
  // Only newline and codes 32 to 250 may appear, so no negotiation byte of 251 or above and no CR
  // reaches the memo.
  for (QChar c : greeting)
    EXPECT_TRUE(c == '\n' || (c.unicode() >= 32 && c.unicode() < 251)) << int(c.unicode());

  QTest::keyClicks(Memo(*form), "info");
  QTest::keyClick(Memo(*form), Qt::Key_Return);
  // The typed keys show only through the device's echo. The single "IP:" comes from the device's
  // reply to "info".
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(*form).count("IP:") == 1; }, 5000))
      << Text(*form).toStdString();
  EXPECT_TRUE(Text(*form).contains("> info\n"));

  // Macro 1 is sent in the text form by its button. Macro 2 is sent in the hex form by Alt+2, its
  // checkbox being set first.
  form->findChild<QLineEdit*>("Macro1Edit")->setText("in<LF>fo<CR>");
  QTest::mouseClick(form->findChild<QPushButton*>("Send1Button"), Qt::LeftButton);
  form->findChild<QLineEdit*>("Macro2Edit")->setText("69 6E 66 6F 0D");
  form->findChild<QCheckBox*>("Hex2CheckBox")->setChecked(true);
  QTest::keyClick(Memo(*form), Qt::Key_2, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(*form).count("IP:") == 2; }, 5000))
      << Text(*form).toStdString();
  // The line feed inside the first macro ended a line of its own; the second macro ran the command.
  EXPECT_TRUE(Text(*form).contains("Unknown command 'in'\n> fo\nUnknown command 'fo'\n> info\n"));

  // Escape hides the window. A fresh form for the same port then reads the macros and hex
  // checkboxes back from settings.
  QTest::keyClick(Memo(*form), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());

  auto again = std::make_unique<TTelnetForm>(nullptr, port_);
  EXPECT_EQ(again->findChild<QLineEdit*>("Macro1Edit")->text(), "in<LF>fo<CR>");
  EXPECT_EQ(again->findChild<QLineEdit*>("Macro2Edit")->text(), "69 6E 66 6F 0D");
  EXPECT_FALSE(again->findChild<QCheckBox*>("Hex1CheckBox")->isChecked());
  EXPECT_TRUE(again->findChild<QCheckBox*>("Hex2CheckBox")->isChecked());
}

TEST_F(Terminal, BackspaceIsSwallowedAndThePastedClipboardIsOneLine) {
  auto form = Open();
  // Were the backspaces sent, the device would edit its line back to "info".
  QTest::keyClicks(Memo(*form), "inXX");
  QTest::keyClick(Memo(*form), Qt::Key_Backspace);
  QTest::keyClick(Memo(*form), Qt::Key_Delete);
  QTest::keyClicks(Memo(*form), "fo\r");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(*form).contains("Unknown command 'inXXfo'"); }, 5000))
      << Text(*form).toStdString();

  // The paste turns each line end into a CR, as ClipboardBytes does, so the device runs "info" and
  // "in". No line end follows "fo", so it stays on the device's line.
  QApplication::clipboard()->setText("info\r\nin\nfo");
  QTest::keyClick(Memo(*form), Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(*form).contains("Unknown command 'in'"); }, 5000))
      << Text(*form).toStdString();
  EXPECT_EQ(Text(*form).count("IP:"), 1);
  // "fo" waits on the device's line for its end.
  EXPECT_TRUE(Text(*form).endsWith("> fo"));
}

TEST_F(Terminal, ARefusedConnectionIsReportedAndClosesTheWindow) {
  Dialogs::primeAnswers({});
  // Port 1 is refused at once. Until then the title carries "(Connecting)".
  TTelnetForm form(nullptr, 1);  // nothing listens there
  form.Connect(ip_);
  EXPECT_EQ(form.windowTitle(), "TCP Setup - " + ip_ + " (Connecting)");
  form.show();
  // The refusal shows one "Connection error" dialog and hides the window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
  EXPECT_EQ(Dialogs::takeShown(), QStringList{"Connection error"});
}

TEST_F(Terminal, TheDeviceEndingTheSessionClosesTheWindow) {
  Dialogs::primeAnswers({});
  auto form = Open();
  // "quit" makes the device end the session, and the window closes without any dialog.
  QTest::keyClicks(Memo(*form), "quit\r");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
  EXPECT_TRUE(Text(*form).contains("Bye."));
  EXPECT_TRUE(Dialogs::takeShown().isEmpty());  // the device's own end is no error
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform must be set before QApplication is built, because the platform is
  // chosen in its constructor.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
