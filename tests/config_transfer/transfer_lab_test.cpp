// The main window's transfers against simulated devices (offscreen): a
// device's configuration downloaded and uploaded, a device behind a login,
// a file that is no XML, the export in each form and the loader trigger.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <fstream>

#include "Dialogs.h"
#include "FileDialogs.h"
#include "Mainf.h"
#include "Transfers.h"
#include "labkit.h"

namespace {

// Device 1 asks for a login; device 2's name holds the export's separator;
// device 3 takes requests and never answers.
const char* const kFleet = R"({"count": 4, "types": [13], "devices": [
  {"model": 33, "name": "Cellar"},
  {"model": 33, "name": "Locked", "web_login": {"user": "admin", "password": "secret"}},
  {"model": 33, "name": "Hall; east"},
  {"model": 33, "name": "Silent", "http_mode": "silent"}]})";

// One window, one fleet and one loader socket serve the whole suite. Tests therefore share the
// window's state, such as the names proposed so far and whether a transfer is running.
class Transfers : public testing::Test {
 protected:
  // Order matters here. The fleet file must exist before Devsim reads it. The loader socket must
  // be bound before the ini names its port. Both files and the settings path must be ready before
  // TMainForm is built.
  static void SetUpTestSuite() {
    auto lab = labkit::Lab::from_env();
    if (!lab) return;
    lab_ = new labkit::Lab(*lab);
    dir_ = new QTemporaryDir;
    std::ofstream(Path("fleet.json").toStdString()) << kFleet;
    fleet_ = new labkit::Devsim(*lab_, {"--fleet", Path("fleet.json").toStdString()});
    loader_ = new QUdpSocket;
    // Binding to port 0 lets the system pick a free port, and localPort then reports it to the
    // ini.
    loader_->bind(QHostAddress::LocalHost, 0);
    std::ofstream(Path("Velo_Config.ini").toStdString())
        << "[VELLOADER]\nEnabled=1\nPort=" << loader_->localPort() << "\n";
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Path("settings"));
    Dialogs::primeAnswers({});
    window_ = new TMainForm({Path("Velo_Config").toStdString(), Path("config").toStdString()});
    transfers_ = new TTransfers(window_);
    // The spy is made before show() so a gridFilled emitted during show() is not missed. Its
    // result is not checked; SetUp's row count is the check.
    QSignalSpy filled(window_, &TMainForm::gridFilled);
    window_->show();
    filled.wait(60000);
  }
  static void TearDownTestSuite() {
    // The window goes first, before the fleet it talks to and the directory holding its files.
    delete window_;
    delete loader_;
    delete fleet_;
    delete dir_;
    delete lab_;
  }
  void SetUp() override {
    if (!fleet_) GTEST_SKIP() << "not inside a lab (run through lab/run-test)";
    // Every test relies on the grid listing all four devices.
    ASSERT_EQ(Grid()->model()->rowCount(), 4);
    // This drains the captions and proposed names left by earlier tests, so each test sees only
    // its own.
    Dialogs::takeShown();
    FileDialogs::takeProposed();
  }

  static QString Path(const QString& name) { return dir_->filePath(name); }
  static QTableView* Grid() { return window_->findChild<QTableView*>("StringGrid"); }
  static QString Status() { return window_->findChild<QLabel*>("StatusLabel")->text(); }
  static std::string Ip(int device) { return fleet_->initial()["devices"][device]["ip"]; }
  static std::string Port(int device) {
    return std::to_string(fleet_->initial()["devices"][device]["port"].get<int>());
  }

  // The grid row of a device, found by its MAC.
  static int RowOf(int device) {
    const QString mac = QString::fromStdString(fleet_->initial()["devices"][device]["mac"]);
    for (int row = 0; row < Grid()->model()->rowCount(); ++row)
      if (Grid()->model()->index(row, 0).data().toString() == mac) return row;
    return -1;
  }

  // Right-clicks the device's row and chooses a popup item; false when it was disabled.
  static bool Choose(int device, const char* item) {
    const QRect cell = Grid()->visualRect(Grid()->model()->index(RowOf(device), 1));
    QTest::mouseClick(Grid()->viewport(), Qt::RightButton, {}, cell.center());
    auto* menu = window_->findChild<QMenu*>("PopupMenu");
    // This returns false also when the popup never shows within 5 s.
    if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) return false;
    auto* action = window_->findChild<QAction*>(item);
    const bool enabled = action->isEnabled();
    // The popup is closed before the action runs, so the transfer starts with no menu open.
    menu->close();
    if (enabled) action->trigger();
    return enabled;
  }
  static bool WaitForStatus(const QString& text) {
    return QTest::qWaitFor([&] { return Status() == text; }, 20000);
  }
  static QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The setup document the device serves, fetched over plain HTTP.
  static QByteArray Served(int device, const QByteArray& authorization = {}) {
    QTcpSocket http;
    http.connectToHost(QString::fromStdString(Ip(device)), std::stoi(Port(device)));
    if (!http.waitForConnected(5000)) return {};
    http.write("GET /setup.xml HTTP/1.0\r\n" + authorization + "\r\n");
    QByteArray answer;
    while (http.waitForReadyRead(5000)) answer += http.readAll();
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
  }

  static inline labkit::Lab* lab_ = nullptr;
  static inline QTemporaryDir* dir_ = nullptr;
  static inline labkit::Devsim* fleet_ = nullptr;
  static inline QUdpSocket* loader_ = nullptr;
  static inline TMainForm* window_ = nullptr;
  static inline TTransfers* transfers_ = nullptr;
};

TEST_F(Transfers, DownloadSavesWhatTheDeviceServesAndAnUploadChangesIt) {
  const QString saved = Path("cellar.xml");
  FileDialogs::prime({ChosenFile{saved}});
  ASSERT_TRUE(Choose(0, "DownloadItem"));
  ASSERT_TRUE(WaitForStatus("Downloading configuration... done")) << Status().toStdString();
  // The save dialog proposed the device's name, and the saved file equals what the device serves,
  // byte for byte.
  EXPECT_EQ(FileDialogs::takeProposed(), std::deque<QString>{"Cellar"});
  EXPECT_FALSE(transfers_->Busy());
  const QByteArray document = ReadFile(saved);
  ASSERT_TRUE(document.contains("<Name>Cellar</Name>")) << document.toStdString();
  EXPECT_EQ(document, Served(0));

  QByteArray changed = document;
  // The entity in the uploaded XML must arrive in the device's state as a plain "&".
  changed.replace("<Name>Cellar</Name>", "<Name>Cellar &amp; more</Name>");
  {
    QFile out(Path("changed.xml"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(changed);
  }
  FileDialogs::prime({ChosenFile{Path("changed.xml")}});
  ASSERT_TRUE(Choose(0, "UploadItem"));
  ASSERT_TRUE(WaitForStatus("Uploading configuration... done")) << Status().toStdString();
  // state() is read now, unlike initial(), which is fixed at start.
  EXPECT_EQ(fleet_->state()["devices"][0]["name"], "Cellar & more");
}

TEST_F(Transfers, ALockedDeviceAsksForALoginAndTriesAgain) {
  // Cancelling the login ends the transfer with the device's refusal shown.
  FileDialogs::prime({ChosenFile{Path("never.xml")}});
  // A nullopt login cancels the login dialog.
  Dialogs::primeLogins({std::nullopt});
  ASSERT_TRUE(Choose(1, "DownloadItem"));
  QStringList shown;
  // takeShown empties its list on each call, so the poll keeps adding to shown until the first
  // dialog appears.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        shown += Dialogs::takeShown();
        return !shown.isEmpty();
      },
      20000));
  EXPECT_EQ(shown, QStringList{"Authorization"});
  EXPECT_EQ(Status(), "Downloading configuration... HTTP: Unauthorized");
  EXPECT_FALSE(transfers_->Busy());
  EXPECT_FALSE(QFile::exists(Path("never.xml")));

  // A wrong login is asked again; the right one finishes the transfer.
  const QString saved = Path("locked.xml");
  FileDialogs::prime({ChosenFile{saved}});
  // The wrong login brings a second "Authorization" dialog, which the right one answers.
  Dialogs::primeLogins({velconfig::Login{"admin", "wrong"}, velconfig::Login{"admin", "secret"}});
  ASSERT_TRUE(Choose(1, "DownloadItem"));
  ASSERT_TRUE(WaitForStatus("Downloading configuration... done")) << Status().toStdString();
  EXPECT_EQ(Dialogs::takeShown(), (QStringList{"Authorization", "Authorization"}));
  EXPECT_EQ(ReadFile(saved), Served(1, "Authorization: Basic YWRtaW46c2VjcmV0\r\n"));
}

TEST_F(Transfers, AFileThatIsNoXmlIsNotUploaded) {
  {
    QFile notes(Path("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("just some notes\n");
  }
  FileDialogs::prime({ChosenFile{Path("notes.txt")}});
  ASSERT_TRUE(Choose(2, "UploadItem"));
  // The file is refused before anything is sent, and device 2 keeps its name.
  ASSERT_TRUE(WaitForStatus("Uploading configuration... Invalid XML file")) << Status().toStdString();
  EXPECT_FALSE(transfers_->Busy());
  EXPECT_EQ(fleet_->state()["devices"][2]["name"], "Hall; east");
}

TEST_F(Transfers, WhileATransferRunsItsItemsAreOffAndItKeepsItsDevice) {
  FileDialogs::prime({ChosenFile{Path("silent.xml")}});
  // Device 3 never answers, so its download stays running.
  ASSERT_TRUE(Choose(3, "DownloadItem"));
  ASSERT_TRUE(QTest::qWaitFor([] { return Status().startsWith("Downloading configuration... "); }, 5000));
  // While it runs, the status ends in one of the four spinner characters.
  EXPECT_TRUE(QString("-\\|/").contains(Status().back())) << Status().toStdString();
  EXPECT_TRUE(transfers_->Busy());
  // Both items are disabled for every device while any transfer is busy.
  EXPECT_FALSE(Choose(0, "DownloadItem"));
  EXPECT_FALSE(Choose(0, "UploadItem"));
  // The silent device's exchange ends in an error for it, not for device 0.
  ASSERT_TRUE(QTest::qWaitFor([] { return !transfers_->Busy(); }, 30000));
  EXPECT_TRUE(Status().startsWith("Downloading configuration... ")) << Status().toStdString();
  EXPECT_FALSE(Status().endsWith("done"));
  EXPECT_FALSE(QFile::exists(Path("silent.xml")));
  // With nothing primed, the dialog is cancelled. Choosing the item then only records the proposed
  // name.
  FileDialogs::prime({});  // the next dialog is cancelled
  EXPECT_TRUE(Choose(0, "DownloadItem"));
  // The silent device's name never came over HTTP: its file is named by address and port.
  const QString nameless =
      QString::fromStdString(Ip(3)).replace('.', '_') + "_" + QString::fromStdString(Port(3));
  // The names proposed since SetUp, in order, are the silent device's address-based name and then
  // "Cellar".
  EXPECT_EQ(FileDialogs::takeProposed(), (std::deque<QString>{nameless, "Cellar"}));
}

TEST_F(Transfers, ExportWritesTheListedRowsInEachForm) {
  // The grid's order (by IP) is the devices' order.
  const std::string lines[] = {
      std::string(fleet_->initial()["devices"][0]["mac"]) + "%Cellar%" + Ip(0) + "%" + Port(0) + "%",
  };
  // Filters 1 to 4 select the form: separator 0 means lines of IP:port. When the chosen name has
  // no extension, the written file gets .csv or .txt.
  const struct {
    int filter;
    char separator;
    QString name;
    QString written;
  } cases[] = {{1, ';', "semicolon.csv", "semicolon.csv"},
               {2, ',', "comma.csv", "comma.csv"},
               {3, 0, "addresses", "addresses.txt"},
               {4, ';', "all", "all.csv"}};
  for (const auto& c : cases) {
    FileDialogs::prime({ChosenFile{Path(c.name), c.filter}});
    ASSERT_TRUE(Choose(0, "ExportItem"));
    const QList<QByteArray> written = ReadFile(Path(c.written)).split('\n');
    // Four rows each ending in CR LF split on '\n' into four parts ending in '\r' and an empty
    // fifth part.
    ASSERT_EQ(written.size(), 5) << c.filter;  // four lines and nothing after the last CR LF
    EXPECT_TRUE(written[4].isEmpty());
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(written[row].endsWith('\r')) << c.filter;
    if (c.separator == 0) {
      EXPECT_EQ(written[0], QByteArray::fromStdString(Ip(0) + ":" + Port(0) + "\r"));
      continue;
    }
    std::string first = lines[0];
    std::replace(first.begin(), first.end(), '%', c.separator);
    EXPECT_TRUE(written[0].startsWith(QByteArray::fromStdString(first))) << written[0].toStdString();
    // Quoted only where the separator would split it.
    const QByteArray name = c.separator == ';' ? ";\"Hall; east\";" : ",Hall; east,";
    EXPECT_TRUE(written[2].contains(name)) << written[2].toStdString();
  }
}

TEST_F(Transfers, AnExportThatCannotBeWrittenSaysSo) {
  // The folder does not exist, so creating the file fails with a single message.
  const QString path = Path("no such folder/list.csv");
  FileDialogs::prime({ChosenFile{path, 1}});
  ASSERT_TRUE(Choose(0, "ExportItem"));
  const QStringList shown = Dialogs::takeShown();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith("Cannot create file \"" + path + "\".")) << shown[0].toStdString();
}

TEST_F(Transfers, TheLoaderTriggerIsOneDatagramToThisPc) {
  ASSERT_TRUE(Choose(2, "VelLoaderSend"));
  ASSERT_TRUE(QTest::qWaitFor([] { return loader_->hasPendingDatagrams(); }, 5000));
  QByteArray datagram(static_cast<int>(loader_->pendingDatagramSize()), '\0');
  loader_->readDatagram(datagram.data(), datagram.size());
  const auto& device = fleet_->initial()["devices"][2];
  // The fields are MAC, name, type code and IP joined by ';' with no quoting, even though the name
  // itself holds a ';'.
  EXPECT_EQ(datagram.toStdString(), std::string(device["mac"]) + ";Hall; east;" +
                                        std::to_string(device["type_code"].get<int>()) + ";" + Ip(2) +
                                        "\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform must be set before QApplication is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
