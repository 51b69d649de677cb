// Velo_Config's real windows driven with QTest against a simulated fleet and
// the setup relay, in the PC namespace of a lab (lab/run-test). Questions
// and logins are answered through the primed dialog seam.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "DeviceGrid.h"
#include "Dialogs.h"
#include "Mainf.h"
#include "engine_internal.h"
#include "labkit.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Upper bound in milliseconds for one search to fill the grid.
constexpr int kSearchWaitMs = 30000;
// The same question text the logic tests expect, compared with what the dialog seam recorded.
const QString kAssigned =
    "IP address is already assigned to other equipement!\r\n\r\nAre you sure to use this conflict IP "
    "address?";

// The fleet: types with and without transfer, web page and name over HTTP;
// every second type-31 device demands a login (device 7: admin / secret-7).
const std::vector<std::string> kFleet = {"--count",   "12",           "--seed", "7",      "--types",
                                         "2,7,13,31", "--auth-every", "2",      "--quiet"};

}  // namespace

// initTestCase builds the lab, the relay and the fleet once, and init and cleanup wrap every test
// function in a new main window. The fleet keeps every change, so later functions see earlier
// writes; QtTest runs the functions in declared order.
class ConfigLab : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void firstSearchShowsTheFleet();
  void headerClicksSortAndTheFilterListsOneType();
  void popupItemsFollowTheDevice();
  void aboutDialogTexts();
  void readdressRenameThenRestoreDefaults();
  void protectedDeviceNeedsTheRightLogin();
  void deviceAddedToTheFleetIsMarkedNew();

 private:
  void waitForSearch(int count);
  int rowOf(const QString& mac);
  QString cell(int row, int column);
  void selectRow(int row);
  QWidget* waitForModal(const char* name);

  // Empty when the environment describes no lab.
  std::optional<labkit::Lab> lab_;
  std::unique_ptr<velotest::Child> relay_;
  std::unique_ptr<labkit::Devsim> fleet_;
  // Temporary folder for the relay's files and the window's program and config paths.
  std::filesystem::path folder_;
  std::unique_ptr<TMainForm> form_;
  // Counts gridFilled signals. A new spy per test means waitForSearch(n) waits for the n-th filled
  // grid of that test's window.
  std::unique_ptr<QSignalSpy> filled_;
  QTableView* grid_ = nullptr;
};

void ConfigLab::initTestCase() {
  lab_ = labkit::Lab::from_env();
  QVERIFY2(lab_, "not inside a lab (run through lab/run-test)");
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/velo_config_lab.XXXXXX";
  folder_ = mkdtemp(pattern);
  // The relay runs as a child process, with a path inside the temporary folder as its argument.
  relay_ = std::make_unique<velotest::Child>(std::vector<std::string>{RELAY_BINARY, folder_ / "setup-relay"});
  // The relay counts as ready once it prints its server line; otherwise the case fails after 20 s.
  QVERIFY(relay_->wait_line(
      [](std::string_view l) { return l.find("Creating VeloCTRL TCP server") != l.npos; }, 0, 20s));
  fleet_ = std::make_unique<labkit::Devsim>(*lab_, kFleet);
  // Sets the setup wait for this process to 300 ms.
  vel::udps::set_setup_wait(300ms);
  // Starts with an empty script of answers.
  Dialogs::primeAnswers({});
}

void ConfigLab::init() {
  form_ = std::make_unique<TMainForm>(StartOptions{folder_ / "Velo_Config", folder_ / "config"});
  // Created before show so that the first automatic search is counted.
  filled_ = std::make_unique<QSignalSpy>(form_.get(), &TMainForm::gridFilled);
  grid_ = form_->findChild<QTableView*>("StringGrid");
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  waitForSearch(1);  // the first search starts by itself a second after the window shows
}

void ConfigLab::cleanup() {
  // Torn down in the reverse order of creation. takeShown drops any dialogs still recorded so they
  // do not leak into the next test.
  filled_.reset();
  form_.reset();
  Dialogs::takeShown();
}

void ConfigLab::waitForSearch(int count) {
  // QTRY polls while events are processed and fails after kSearchWaitMs.
  QTRY_COMPARE_WITH_TIMEOUT(filled_->count(), count, kSearchWaitMs);
}

int ConfigLab::rowOf(const QString& mac) {
  // Scans the MAC column row by row; returns -1 when the MAC is not listed.
  for (int row = 0; row < grid_->model()->rowCount(); ++row)
    if (cell(row, 0) == mac) return row;
  return -1;
}

QString ConfigLab::cell(int row, int column) { return grid_->model()->index(row, column).data().toString(); }

void ConfigLab::selectRow(int row) {
  // Focus comes first so that a following Return key goes to the grid; the click hits the middle
  // of the name cell.
  grid_->setFocus();
  QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {},
                    grid_->visualRect(grid_->model()->index(row, 1)).center());
}

QWidget* ConfigLab::waitForModal(const char* name) {
  QWidget* modal = nullptr;
  const auto found = [&] {
    modal = QApplication::activeModalWidget();
    return modal && modal->objectName() == name;
  };
  // Polls for up to 5 s until the active modal widget has the wanted object name; returns nullptr
  // otherwise.
  if (!QTest::qWaitFor(found, 5000)) return nullptr;
  return modal;
}

void ConfigLab::firstSearchShowsTheFleet() {
  // The fleet's description as generated at start.
  const json& devices = fleet_->initial()["devices"];
  QCOMPARE(grid_->model()->rowCount(), int(devices.size()));
  for (const json& device : devices) {
    const int row = rowOf(QString::fromStdString(device["mac"]));
    QVERIFY2(row >= 0, device.dump().c_str());
    QCOMPARE(cell(row, 2), QString::fromStdString(device["ip"]));
    // Names come in the answer (type 31) or over HTTP (types 2 and 13 of this fleet).
    if (device["name_in_answer"] || device["type_code"] == 2 || device["type_code"] == 13)
      QCOMPARE(cell(row, 1), QString::fromStdString(device["name"]));
    else
      QCOMPARE(cell(row, 1), QString());
    // Column 4 holds the port as decimal text.
    QCOMPARE(cell(row, 4), QString::number(int(device["port"])));
    QVERIFY(cell(row, 5).startsWith("TCP setup="));
  }
  QCOMPARE(
      form_->findChild<QLabel*>("StatusLabel")->text(),
      QString("Searching modules... 12 device(s) found on network, 12 device(s) filtered and displayed"));
  QCOMPARE(form_->findChild<QLabel*>("SearchModeLabel")->text(), QString("Relay"));
  QCOMPARE(form_->findChild<QLabel*>("LIPLabel")->text(), QString::fromStdString(lab_->lan.pc_addr));
  // The first search marks nothing as new.
  for (int row = 0; row < grid_->model()->rowCount(); ++row)
    QVERIFY(!grid_->model()->index(row, 0).data(Qt::BackgroundRole).isValid());
  // Sorted by IP: 10.77.1.2 before 10.77.1.10.
  QCOMPARE(grid_->model()->headerData(2, Qt::Horizontal).toString(), QString("* IP"));
  QVERIFY(rowOf("02:56:4C:84:50:02") < rowOf("02:56:4C:84:50:0A"));
}

void ConfigLab::headerClicksSortAndTheFilterListsOneType() {
  QHeaderView* header = grid_->horizontalHeader();
  // Clicks 4 px inside the section, at half the header's height.
  const auto click_header = [&](int column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
  };
  click_header(0);
  QCOMPARE(grid_->model()->headerData(0, Qt::Horizontal).toString(), QString("* MAC"));
  QCOMPARE(grid_->model()->headerData(2, Qt::Horizontal).toString(), QString("IP"));
  // Strictly ascending, because every MAC differs.
  for (int row = 1; row < grid_->model()->rowCount(); ++row) QVERIFY(cell(row - 1, 0) < cell(row, 0));
  click_header(5);  // "Parameters" does not sort
  QCOMPARE(grid_->model()->headerData(0, Qt::Horizontal).toString(), QString("* MAC"));
  click_header(4);
  // Compared as numbers, since as text 1000 would come before 80.
  for (int row = 1; row < grid_->model()->rowCount(); ++row)
    QVERIFY(cell(row - 1, 4).toInt() <= cell(row, 4).toInt());

  auto* filter = form_->findChild<QComboBox*>("FilterComboBox");
  QCOMPARE(filter->itemText(0), QString("All"));
  // findData looks for the entry whose data is the type key 7.
  const int type_item = filter->findData(7);
  QVERIFY(type_item > 0);
  // Changing the combo refilters the grid at once, without a new search.
  filter->setCurrentIndex(type_item);
  const QString type_name = filter->itemText(type_item);
  QCOMPARE(grid_->model()->rowCount(), 3);  // devices 1, 5 and 9
  for (int row = 0; row < 3; ++row) QCOMPARE(cell(row, 3), type_name);
  QCOMPARE(form_->findChild<QLabel*>("StatusLabel")->text(),
           QString("Searching modules... 12 device(s) found on network, 3 device(s) filtered and displayed"));
  filter->setCurrentIndex(0);
  // The All entry brings back all 12 rows.
  QCOMPARE(grid_->model()->rowCount(), 12);
}

void ConfigLab::popupItemsFollowTheDevice() {
  auto* menu = form_->findChild<QMenu*>("PopupMenu");
  // Right-clicks the row, waits for the popup, and returns the object names of its enabled,
  // visible actions. If the popup is missing or a different device is selected, it returns a
  // marker that the comparison shows.
  const auto popup_for = [&](const QString& mac) -> QStringList {
    const int row = rowOf(mac);
    QTest::mouseClick(grid_->viewport(), Qt::RightButton, {},
                      grid_->visualRect(grid_->model()->index(row, 1)).center());
    if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) return {"no popup"};
    // The right click must also select the clicked row.
    if (form_->selectedDevice()->mac != mac.toStdString()) return {"wrong device"};
    QStringList enabled;
    for (QAction* action : menu->actions())
      if (!action->isSeparator() && action->isEnabled() && action->isVisible())
        enabled << action->objectName();
    // Closed so that the next right click opens it afresh.
    menu->close();
    return enabled;
  };
  // Type 2: web page, TCP setup, transfers; type 7: no web page, no transfer.
  QCOMPARE(popup_for("02:56:4C:84:50:00"),
           (QStringList{"DetailItem", "WebItem", "TcpSetupItem", "DownloadItem", "UploadItem", "DefaultsItem",
                        "ExportItem"}));
  // Device 1 is of type 7.
  const QStringList type7 = popup_for("02:56:4C:84:50:01");
  QVERIFY(!type7.contains("WebItem"));
  QVERIFY(!type7.contains("DownloadItem") && !type7.contains("UploadItem"));
  QVERIFY(type7.contains("DetailItem") && type7.contains("ExportItem"));
  QVERIFY(!form_->findChild<QAction*>("VelLoaderSend")->isVisible());  // no ini file
}

void ConfigLab::aboutDialogTexts() {
  // The About dialog opens as the active modal widget.
  QTest::mouseClick(form_->findChild<QPushButton*>("AboutBitBtn"), Qt::LeftButton);
  QWidget* about = waitForModal("AboutForm");
  QVERIFY(about);
  QCOMPARE(about->windowTitle(), QString("About"));
  QCOMPARE(about->findChild<QLabel*>("ProductName")->text(), QString("Velo-Config"));
  QVERIFY(about->findChild<QLabel*>("Version")->text().contains("1.1.1"));
  QVERIFY(about->findChild<QLabel*>("Copyright")->text().contains("Norvale"));
  QCOMPARE(about->findChild<QLabel*>("Comments")->text(),
           QString("Config utility for the original Norvale devices."));
  QVERIFY(about->findChild<QLabel*>("SearchMode")->text().contains("relay"));
  QTest::mouseClick(about->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
  // Waits until OK has closed the dialog.
  QTRY_VERIFY(!QApplication::activeModalWidget());
}

void ConfigLab::readdressRenameThenRestoreDefaults() {
  const QString mac = "02:56:4C:84:50:00";
  const QString new_ip = QString::fromStdString(lab_->lan.spare_address(42));
  // Device 0, of type 2.
  selectRow(rowOf(mac));
  // Return on the selected row opens the detail dialog.
  QTest::keyClick(grid_, Qt::Key_Return);
  QWidget* detail = waitForModal("DetailForm");
  QVERIFY(detail);
  QCOMPARE(detail->findChild<QLineEdit*>("MACEdit")->text(), mac);
  detail->findChild<QLineEdit*>("IPEdit")->setText(new_ip);
  detail->findChild<QLineEdit*>("NameEdit")->setText("Boiler room");
  // The lab's LAN answers pings for its whole spare network: the address counts as taken.
  Dialogs::primeAnswers({true});
  QTest::mouseClick(detail->findChild<QPushButton*>("ApplyBitBtn"), Qt::LeftButton);
  // The dialog closes when the setup has finished, and the window searches again.
  waitForSearch(2);
  int row = rowOf(mac);
  QCOMPARE(cell(row, 2), new_ip);
  QCOMPARE(cell(row, 1), QString("Boiler room"));
  // Moved to a new address: new since the last search.
  QVERIFY(grid_->model()->index(row, 0).data(Qt::BackgroundRole).isValid());
  // takeShown returns the questions shown since the last call and clears them, so the next call
  // sees only the defaults question.
  QCOMPARE(Dialogs::takeShown(), QStringList{kAssigned});
  Dialogs::primeAnswers({true});
  selectRow(row);
  // The popup must be open for DefaultsItem to act on this row; the action is triggered directly,
  // then the menu is closed.
  QTest::mouseClick(grid_->viewport(), Qt::RightButton, {},
                    grid_->visualRect(grid_->model()->index(row, 1)).center());
  form_->findChild<QAction*>("DefaultsItem")->trigger();
  form_->findChild<QMenu*>("PopupMenu")->close();
  QCOMPARE(Dialogs::takeShown(), QStringList{"Are you sure to set default values?"});
  // Loading defaults ends in a third search.
  waitForSearch(3);
  row = rowOf(mac);
  // Device 0 is back at the fleet's initial address, with the default name.
  QCOMPARE(cell(row, 2), QString::fromStdString(fleet_->initial()["devices"][0]["ip"]));
  QCOMPARE(cell(row, 1), QString("Device 0"));
}

void ConfigLab::protectedDeviceNeedsTheRightLogin() {
  const QString mac = "02:56:4C:84:50:07";
  // Each attempt primes one Yes and one login, opens the detail dialog of device 7 and applies a
  // new name.
  const auto apply_name = [&](const QString& name, const velconfig::Login& login) {
    Dialogs::primeAnswers({true});  // the device's own address answers the ping
    Dialogs::primeLogins({login});
    selectRow(rowOf(mac));
    QTest::keyClick(grid_, Qt::Key_Return);
    QWidget* detail = waitForModal("DetailForm");
    QVERIFY(detail);
    detail->findChild<QLineEdit*>("NameEdit")->setText(name);
    QTest::mouseClick(detail->findChild<QPushButton*>("ApplyBitBtn"), Qt::LeftButton);
  };
  // Wrong password first: the setup runs and the window searches again, but the name stays.
  apply_name("Guarded", {"admin", "wrong"});
  waitForSearch(2);
  // The login dialog is recorded under its title.
  QCOMPARE(Dialogs::takeShown(), (QStringList{kAssigned, "Authorization"}));
  QCOMPARE(cell(rowOf(mac), 1), QString("Device 7"));  // refused by the device
  apply_name("Guarded", {"admin", "secret-7"});
  waitForSearch(3);
  QCOMPARE(cell(rowOf(mac), 1), QString("Guarded"));
  // Checked in the simulator's own state as well as in the grid.
  QCOMPARE(fleet_->state()["devices"][7]["name"], "Guarded");
}

void ConfigLab::deviceAddedToTheFleetIsMarkedNew() {
  // A second LAN is needed; the added device lives on it until the function returns.
  QVERIFY(lab_->lan2);
  labkit::Devsim added(*lab_, {"--count", "1", "--seed", "99", "--types", "13", "--quiet"}, &*lab_->lan2);
  const QString added_mac = QString::fromStdString(added.initial()["devices"][0]["mac"]);
  // A manual search, the second of this window.
  QTest::mouseClick(form_->findChild<QPushButton*>("SearchBitBtn"), Qt::LeftButton);
  waitForSearch(2);
  const int added_row = rowOf(added_mac);
  QVERIFY(added_row >= 0);
  // The exact colour the grid uses for new rows.
  QCOMPARE(grid_->model()->index(added_row, 0).data(Qt::BackgroundRole).value<QColor>(),
           QColor(0xE1, 0xEF, 0xFB));
  // No other row is marked, because this window's first search already found the rest of the
  // fleet.
  for (int row = 0; row < grid_->model()->rowCount(); ++row)
    if (row != added_row)
      QVERIFY2(!grid_->model()->index(row, 0).data(Qt::BackgroundRole).isValid(), qPrintable(cell(row, 0)));
}

int main(int argc, char** argv) {
  // 77 is the exit code that Automake-style test harnesses read as skipped.
  if (!labkit::Lab::from_env()) {
    std::puts("skipped: not inside a lab (run through lab/run-test)");
    return 77;
  }
  // Set before QApplication, as in the dialog tests.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ConfigLab test;
  return QTest::qExec(&test, argc, argv);
}

#include "gui_lab_test.moc"
