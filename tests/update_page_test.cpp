// SPDX-License-Identifier: MIT
// The update page on real widgets against the controller simulator: the
// service buttons and the settings file, the firmware line, choosing a file
// and the folder Browse starts in, the question before an upload, the
// upload to the simulator's boot loader with its endings, and the
// received-data monitor.
#include "update_page.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app_surroundings.h"
#include "controller_sim.h"
#include "embedded_font.h"
#include "firmware_file_words.h"
#include "firmware_folder_setting.h"
#include "frames.h"
#include "interface_font.h"
#include "lang_texts.h"
#include "language_files.h"
#include "received_data_view.h"
#include "text_progress_bar.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Outcome = FirmwareUpload::Outcome;

struct Shown {
  QMessageBox::Icon icon;
  QString text;
  QString caption;
};

// The boot-loader traffic the simulator logged: the entry and each block.
struct BootTraffic {
  bool entered = false;
  std::vector<Bytes> blocks;  // as received, in order, repeats included
  std::vector<bool> accepted;
};

BootTraffic BootTrafficOf(const sim::ControllerSim& controller) {
  BootTraffic traffic;
  for (const sim::LoggedFrame& frame : controller.Log()) {
    if (frame.note == "boot entry") traffic.entered = true;
    if (frame.note == "boot block" || frame.note == "boot block, rejected") {
      traffic.blocks.push_back(frame.bytes);
      traffic.accepted.push_back(frame.note == "boot block");
    }
  }
  return traffic;
}

// The clock-set commands the simulator received: their seven clock bytes.
std::vector<Bytes> ClockSets(const sim::ControllerSim& controller) {
  std::vector<Bytes> sets;
  for (const sim::LoggedFrame& frame : controller.Log()) {
    const Bytes& b = frame.bytes;
    if (frame.fromController || !frame.note.empty() || b.size() != frames::kClockLength ||
        b[3] != frames::kCmdSetClock)
      continue;
    sets.emplace_back(b.begin() + 4, b.begin() + 4 + frames::kClockBytes);
  }
  return sets;
}

QString Lang(const char* key) { return QString::fromStdString(GetLangText(key)); }

// The dialogue example: two blocks, L = 8.
const Bytes kTwoBlocks{0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0x01, 0x44, 0x59};
const Bytes kBlock0{0x00, 0x03, 0x41, 0x42, 0x43};
const Bytes kBlock1{0x00, 0x01, 0x44};

// An update page with its session, a folder of firmware files and, unless
// told otherwise, a simulated controller on COM1. The question before an
// upload is answered Yes (see upgradeAsksFirst for the real box).
struct Rig {
  explicit Rig(sim::Options options = {}, std::string settingsFile = {})
      : sim(around.StartController(1, std::move(options))),
        fileFolder(around.root() + "/firmware"),
        page(session, std::move(settingsFile), QApplication::font(),
             DialogUnits::ForFont(QApplication::font())) {
    std::filesystem::create_directories(fileFolder);
    page.setEnabled(true);
    page.ApplyLanguage();
    page.chooseFile = [this](const QString& folder, const QString& filter) {
      dialogFolder = folder;
      dialogFilter = filter;
      return chosen;
    };
    page.showMessage = [this](QMessageBox::Icon icon, const QString& text, const QString& caption) {
      shown.push_back({icon, text, caption});
    };
    realAskUpgrade = page.askUpgrade;
    page.askUpgrade = [this](const QString& text, const QString&) {
      questions.push_back(text);
      return true;
    };
    page.show();
  }
  ~Rig() {
    session.Disconnect(ConnectionSession::EndReason::kSearchStopped);
    session.Disconnect(ConnectionSession::EndReason::kUserDisconnect);
  }

  bool Connect() {
    session.StartSearch();
    return QTest::qWaitFor(
        [this] { return session.state() == ConnectionSession::State::kConnected; }, 10000);
  }
  // A firmware file in the rig's folder of them.
  QString File(const std::string& name, const Bytes& bytes) {
    const std::string path = fileFolder + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return QString::fromStdString(path);
  }
  void Choose(const QString& path) {
    chosen = path;
    Press("browseButton");
  }
  template <class T>
  T* Find(const char* name) {
    return page.findChild<T*>(QString::fromLatin1(name));
  }
  void Press(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
  // Connects, and starts an upload to a boot loader that never answers; the
  // watch timer's ticks are then given by hand.
  bool StartUploadToASilentBootLoader() {
    around.sessionTiming.uploadTickMs = 3'600'000;
    around.Apply();
    if (!Connect()) return false;
    // The initial read's last command must have its answer before the
    // controller falls silent, or the connection ends as lost.
    if (!QTest::qWaitFor([this] { return !session.LinkBusy(); }, 5000)) return false;
    sim::Faults faults;
    faults.silent = true;
    sim->SetFaults(faults);
    Choose(File("two.bin", kTwoBlocks));
    Press("upgradeButton");
    // Once the link has finished the initial read the entry command goes.
    return page.uploading() && QTest::qWaitFor([this] { return session.firmwareMode(); }, 5000);
  }
  bool Enabled(const char* name) { return Find<QWidget>(name)->isEnabled(); }
  QString Path() { return Find<QLineEdit>("pathEdit")->text(); }
  // Upgrade, then wait for the end; the outcome, or nothing after 20 s.
  std::optional<Outcome> Upgrade() {
    QSignalSpy ended(&page.upload(), &FirmwareUpload::ended);
    Press("upgradeButton");
    if (!page.uploading()) return std::nullopt;
    if (!ended.wait(20000)) return std::nullopt;
    return ended.front().front().value<Outcome>();
  }

  AppSurroundings around;
  std::unique_ptr<sim::ControllerSim> sim;
  std::string fileFolder;  // where File() puts its files
  ConnectionSession session;
  ControllerProtocol& controller = session.ProtocolForTesting();
  UpdatePage page;
  QString chosen;
  QString dialogFolder;
  QString dialogFilter;
  std::vector<Shown> shown;
  std::vector<QString> questions;
  std::function<bool(const QString&, const QString&)> realAskUpgrade;  // the page's own
};

// The box of an upload that stopped, as the English file words it.
QString StopBox(const char* key, const std::string& reason) {
  return QString::fromStdString(MessagePart(FormatLangText(key, {reason})));
}

// A usable file of exactly `size` bytes: the longest blocks, then the rest.
Bytes UsableFileOfSize(size_t size) {
  Bytes file;
  for (size_t left = size - 1; left > 0;) {
    const size_t block = left >= 65537 + 2 || left == 65537 ? 65537 : left;
    file.push_back(static_cast<uint8_t>((block - 2) >> 8));
    file.push_back(static_cast<uint8_t>((block - 2) & 0xFF));
    file.insert(file.end(), block - 2, 0x5A);
    left -= block;
  }
  file.push_back(0x59);
  return file;
}

// A block of `payload` bytes.
Bytes Block(uint8_t payload, uint8_t fill) {
  Bytes block{0x00, payload};
  block.insert(block.end(), payload, fill);
  return block;
}
// Two blocks long enough for the bar to have a range (it counts 100 bytes a
// step, and an empty range shows nothing): L = 302.
const Bytes kWideBlock0 = Block(198, 0x41);
const Bytes kWideBlock1 = Block(100, 0x42);
Bytes WideFile() {
  Bytes file = kWideBlock0;
  file.insert(file.end(), kWideBlock1.begin(), kWideBlock1.end());
  file.push_back(0x59);
  return file;
}

// Counts the opens and reads of one file, as the kernel reports them.
class FileReads {
 public:
  explicit FileReads(const QString& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
  }
  ~FileReads() {
    if (fd_ >= 0) close(fd_);
  }
  FileReads(const FileReads&) = delete;
  FileReads& operator=(const FileReads&) = delete;
  bool Watching() const { return fd_ >= 0; }
  // Events since the last call.
  int Take() {
    int events = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                         reinterpret_cast<const inotify_event*>(buffer + at)->len)
        ++events;
    return events;
  }

 private:
  int fd_;
};

}  // namespace

class UpdatePageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    InstallEmbeddedFonts();
    QFont face(QString::fromStdString(EmbeddedFaceName()));
    face.setPointSize(kUiFontPoints);
    QApplication::setFont(face);
    SelectLanguageFile(SCHEDUTIL_PROGRAM_DIR, "English");
  }
  void cleanupTestCase() { RemoveEmbeddedFonts(); }

  // --- the service buttons ---

  void theServiceButtonsFollowTheSettingsFile_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("shown");
    QTest::newRow("0") << "[DEBUG]\nRTC_INIT=0\n" << false;
    QTest::newRow("1") << "[DEBUG]\nRTC_INIT=1\n" << true;
    QTest::newRow("-3") << "[DEBUG]\nRTC_INIT=-3\n" << true;
    QTest::newRow("blank 7") << "[DEBUG]\nRTC_INIT= 7\n" << true;
    QTest::newRow("x") << "[DEBUG]\nRTC_INIT=x\n" << false;
    QTest::newRow("7x") << "[DEBUG]\nRTC_INIT=7x\n" << true;
    QTest::newRow("no section") << "[OTHER]\nRTC_INIT=1\n" << false;
    QTest::newRow("no file") << QString() << false;
  }
  void theServiceButtonsFollowTheSettingsFile() {
    QFETCH(QString, settings);
    QFETCH(bool, shown);
    AppSurroundings around;
    const std::string file = around.root() + "/schedutil.ini";
    if (!settings.isNull()) std::ofstream(file) << settings.toStdString();
    ConnectionSession session;
    UpdatePage page(session, file, QApplication::font(),
                    DialogUnits::ForFont(QApplication::font()));
    for (const char* name : {"rtcSetButton", "rtcResetButton"})
      QCOMPARE(!page.findChild<QPushButton*>(QString::fromLatin1(name))->isHidden(), shown);
  }

  void theServiceButtonsSendTheirClockPresets() {
    AppSurroundings around;
    const std::string file = around.root() + "/schedutil.ini";
    std::ofstream(file) << "[DEBUG]\nRTC_INIT=1\n";
    Rig rig({}, file);
    // Without a connection they do nothing.
    rig.Press("rtcSetButton");
    rig.Press("rtcResetButton");
    QVERIFY(rig.Connect());
    const size_t before = ClockSets(*rig.sim).size();
    // The event loop must run meanwhile: the link hands each reply to it.
    rig.Press("rtcResetButton");
    QTRY_VERIFY_WITH_TIMEOUT(ClockSets(*rig.sim).size() > before, 5000);
    QCOMPARE(ClockSets(*rig.sim)[before], (Bytes{0, 0, 0, 1, 0, 0, 0}));
    const Bytes preset{0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
    rig.Press("rtcSetButton");
    // The program may set a clock it cannot read to this computer's time in
    // between; the preset follows all the same.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const std::vector<Bytes> sets = ClockSets(*rig.sim);
          return std::find(sets.begin() + static_cast<long>(before) + 1, sets.end(), preset) !=
                 sets.end();
        }(),
        5000);
  }

  void everyControlHasAnAccessibleName() {
    AppSurroundings around;
    const std::string file = around.root() + "/schedutil.ini";
    std::ofstream(file) << "[DEBUG]\nRTC_INIT=1\n";
    Rig rig({}, file);
    int controls = 0;
    for (QWidget* widget : rig.page.findChildren<QWidget*>()) {
      if (widget->objectName().isEmpty() ||
          widget->objectName().startsWith(QStringLiteral("qt_")) ||
          widget->focusPolicy() == Qt::NoFocus)
        continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      QVERIFY(accessible);
      QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(widget->objectName()));
      ++controls;
    }
    // Path, Browse, Upgrade, the two service buttons, the view, three boxes, Clear.
    QCOMPARE(controls, 10);
  }

  // --- the firmware line ---

  void theFirmwareLineShowsTheIdentifiedControllerInTheLanguagesFormat() {
    sim::Options options;
    options.name = "ABC";
    options.version = {1, 2, 14, 5};
    Rig rig(options);
    auto* line = rig.Find<QLabel>("firmwareInfo");
    QCOMPARE(line->text(), QString());
    QVERIFY(rig.Connect());
    QTRY_COMPARE(line->text(), QStringLiteral("ABC  V1.2.14.5"));
    // The initial read ends with the clock, after the status reply.
    bool quiet = false;
    rig.session.WhenLinkQuiet([&quiet] { quiet = true; });
    QTRY_VERIFY(quiet);
    // The template's own format pads the last two numbers to two places.
    const std::string folder = rig.around.root() + "/language/utility";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Template.ini")
        << "[STRING]\nIDC_FIRMWARE_STATIC_INFO2=%s  V%d.%d.%2d%2d\n";
    SelectLanguageFile(rig.around.root(), "Template");
    rig.page.ApplyLanguage();
    SelectLanguageFile(SCHEDUTIL_PROGRAM_DIR, "English");
    QCOMPARE(line->text(), QStringLiteral("ABC  V1.2.14 5"));
    // Language switches and refreshes write nothing to the controller.
    const size_t commands = rig.sim->Log().size();
    rig.page.ApplyLanguage();
    rig.page.RefreshFirmwareInfo();
    QTest::qWait(300);
    QCOMPARE(rig.sim->Log().size(), commands);
  }

  // --- choosing a file ---

  void browseLoadsAUsableFileAndRefusesAnUnusableOne() {
    Rig rig;
    QVERIFY(!rig.Enabled("upgradeButton"));
    const QString good = rig.File("good.bin", WideFile());
    rig.Choose(good);
    QCOMPARE(rig.dialogFilter, QStringLiteral("Firmware files (*.bin)"));
    QCOMPARE(rig.Path(), good);
    QVERIFY(rig.Enabled("upgradeButton"));
    QCOMPARE(rig.page.progressBar()->DisplayedText(), Lang("IDC_PROGRESS_FWPROC1"));
    QVERIFY(rig.shown.empty());

    // Cancelled: nothing changes.
    rig.Choose(QString());
    QCOMPARE(rig.Path(), good);
    QVERIFY(rig.Enabled("upgradeButton"));

    // The box names the file and says what is wrong with it, where.
    const struct {
      Bytes file;
      const char* reason;
    } refused[] = {
        {{}, "the file is empty"},
        {{0x00, 0x05, 0x41, 0x42, 0x59}, "the block at byte 0 runs past the end mark at byte 4"},
        {{0x00, 0x01, 0x41, 0x00, 0x03, 0x42, 0x59},
         "the block at byte 3 runs past the end mark at byte 6"},
        {{0x00, 0x01, 0x41, 0x5A}, "the last byte is 0x5A, not the end mark 0x59"},
    };
    for (const auto& bad : refused) {
      rig.Choose(good);
      rig.shown.clear();
      const QString path = rig.File("bad.bin", bad.file);
      rig.Choose(path);
      QCOMPARE(rig.Path(), QString());
      QVERIFY(!rig.Enabled("upgradeButton"));
      QCOMPARE(rig.page.progressBar()->DisplayedText(), QString());
      QCOMPARE(rig.shown.size(), size_t{1});
      QCOMPARE(rig.shown[0].icon, QMessageBox::Critical);
      QCOMPARE(rig.shown[0].caption,
               QString::fromStdString(GetLangCaption("IDS_FWMSG_FILE_ERROR")));
      QVERIFY2(rig.shown[0].text.startsWith(QStringLiteral("This is not a usable firmware file.")),
               qPrintable(rig.shown[0].text));
      QVERIFY2(rig.shown[0].text.endsWith(QStringLiteral("\n\n") + path + QLatin1Char('\n') +
                                          QString::fromUtf8(bad.reason)),
               qPrintable(rig.shown[0].text));
    }
    // An unreadable one gives the system's reason.
    rig.shown.clear();
    rig.Choose(QString::fromStdString(rig.fileFolder + "/gone.bin"));
    QCOMPARE(rig.shown.size(), size_t{1});
    QVERIFY2(rig.shown[0].text.endsWith(
                 QStringLiteral("/gone.bin\nthe file cannot be read: No such file or directory")),
             qPrintable(rig.shown[0].text));
  }

  // Browse starts in the folder a file was last taken from, remembered in
  // the settings store for the next start; else in the user's home, never
  // in the program's folder.
  void browseStartsInTheFolderLastUsedElseInTheHome() {
    const QString home = QDir::homePath();
    std::string firstFolder;
    {
      Rig rig;
      rig.Choose(QString());
      QCOMPARE(rig.dialogFolder, home);
      // Chosen from a folder of its own: the next dialog starts there.
      firstFolder = rig.around.root() + "/downloads";
      std::filesystem::create_directories(firstFolder);
      const QString chosen = QString::fromStdString(firstFolder + "/fw.bin");
      std::ofstream(chosen.toStdString(), std::ios::binary)
          .write(reinterpret_cast<const char*>(kTwoBlocks.data()),
                 static_cast<std::streamsize>(kTwoBlocks.size()));
      rig.Choose(chosen);
      rig.Choose(QString());
      QCOMPARE(rig.dialogFolder, QString::fromStdString(firstFolder));
      // A page made afterwards (the next start) reads it from the store.
      ConnectionSession session;
      UpdatePage next(session, std::string(), QApplication::font(),
                      DialogUnits::ForFont(QApplication::font()));
      QString asked;
      next.chooseFile = [&asked](const QString& folder, const QString&) {
        asked = folder;
        return QString();
      };
      next.Browse();
      QCOMPARE(asked, QString::fromStdString(firstFolder));
      QCOMPARE(ReadFirmwareFolderSetting(), firstFolder);
      // A refused file's folder counts as used too; a folder that is gone
      // gives the home again.
      rig.Choose(rig.File("bad.bin", {0x01}));
      rig.Choose(QString());
      QCOMPARE(rig.dialogFolder, QString::fromStdString(rig.fileFolder));
      std::filesystem::remove_all(rig.fileFolder);
      rig.Choose(QString());
      QCOMPARE(rig.dialogFolder, home);
    }
  }

  void aFileAboveTheSizeCapIsRefusedWithItsSize_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("sparse");
    // A good chain of blocks all the same: only its size is wrong.
    QTest::newRow("one byte above the cap") << qint64(kLargestFirmwareFile + 1) << false;
    QTest::newRow("2 GiB, sparse") << (qint64{1} << 31) << true;
  }
  void aFileAboveTheSizeCapIsRefusedWithItsSize() {
    QFETCH(qint64, size);
    QFETCH(bool, sparse);
    Rig rig;
    const QString path =
        rig.File("big.bin", sparse ? Bytes{} : UsableFileOfSize(static_cast<size_t>(size)));
    if (sparse) std::filesystem::resize_file(path.toStdString(), static_cast<uintmax_t>(size));
    rig.Choose(path);
    QCOMPARE(rig.Path(), QString());
    QVERIFY(!rig.Enabled("upgradeButton"));
    QVERIFY(!rig.page.firmware().HasImage());
    QCOMPARE(rig.shown.size(), size_t{1});
    QCOMPARE(rig.shown[0].icon, QMessageBox::Critical);
    const QString reason = QString::fromStdString(FormatLangText(
        "IDS_FWERR_TOO_LARGE", {std::to_string(size), static_cast<int>(kLargestFirmwareFile)}));
    QVERIFY2(rig.shown[0].text.endsWith(QLatin1Char('\n') + path + QLatin1Char('\n') + reason),
             qPrintable(rig.shown[0].text));
    QVERIFY2(reason.contains(QString::number(size)), qPrintable(reason));
  }

  void aFileOfOnlyTheEndMarkIsReportedButStaysReady() {
    Rig rig;
    const QString endMarkOnly = rig.File("y.bin", {0x59});
    rig.Choose(endMarkOnly);
    QCOMPARE(rig.shown.size(), size_t{1});
    QVERIFY2(rig.shown[0].text.endsWith(
                 QStringLiteral("\nthe file holds only the end mark and no block")),
             qPrintable(rig.shown[0].text));
    QCOMPARE(rig.Path(), endMarkOnly);
    QVERIFY(rig.Enabled("upgradeButton"));
  }

  void aFileThatGoesBadIsNoticedAtTheNextReset() {
    Rig rig;
    const QString path = rig.File("good.bin", kTwoBlocks);
    rig.Choose(path);
    std::filesystem::remove(path.toStdString());
    rig.page.ResetPage();
    QCOMPARE(rig.Path(), QString());
    QVERIFY(!rig.Enabled("upgradeButton"));
    QCOMPARE(rig.shown.size(), size_t{0});
  }

  // Status replies come again and again while connected: the chosen file is
  // read again only when it changed on disk.
  void aStatusReplyReadsTheFileAgainOnlyWhenItChanged() {
    Rig rig;
    QVERIFY(rig.Connect());
    const QString path = rig.File("fw.bin", WideFile());
    rig.Choose(path);
    QCOMPARE(rig.page.firmware().Length(), uint32_t(WideFile().size() - 1));
    FileReads reads(path);
    QVERIFY(reads.Watching());
    QSignalSpy status(&rig.session, &ConnectionSession::statusReady);
    auto statusReply = [&] {
      status.clear();
      rig.controller.SendQueryStatus();
      return status.wait(5000);
    };
    for (int reply = 0; reply < 3; ++reply) QVERIFY(statusReply());
    QCOMPARE(reads.Take(), 0);
    QCOMPARE(rig.Path(), path);
    QVERIFY(rig.Enabled("upgradeButton"));
    QCOMPARE(rig.page.progressBar()->DisplayedText(), Lang("IDC_PROGRESS_FWPROC1"));

    // Rewritten: the next reply takes the new contents.
    rig.File("fw.bin", kTwoBlocks);
    reads.Take();
    QVERIFY(statusReply());
    QVERIFY(reads.Take() > 0);
    QCOMPARE(rig.page.firmware().Length(), uint32_t{8});
    QCOMPARE(rig.Path(), path);
  }

  // The image is kept between uploads; the next one still starts at block 0.
  void anUploadAfterAnAbandonedOneStartsAtTheFirstBlock() {
    Rig rig;
    QVERIFY(rig.Connect());
    sim::Faults fifthRejection;
    fifthRejection.bootAnswers = "arrrrr";  // block 0 taken, block 1 refused five times
    rig.sim->SetFaults(fifthRejection);
    const Bytes file = WideFile();
    rig.Choose(rig.File("wide.bin", file));
    QCOMPARE(rig.Upgrade(), std::optional(Outcome::kRejected));
    QCOMPARE(BootTrafficOf(*rig.sim).blocks.size(), size_t{6});
    // The words the scripted upload prints, with the refused block's offset.
    const QString said = QStringLiteral(
        "Firmware upgrade stopped: the boot loader refused the block at byte 200 five times in a "
        "row.");
    QCOMPARE(rig.shown.size(), size_t{1});
    QVERIFY2(rig.shown[0].text.startsWith(said + QStringLiteral("\n\n")),
             qPrintable(rig.shown[0].text));
    QCOMPARE(rig.page.progressBar()->DisplayedText(), said);
    // The bar keeps the offset through a change of language.
    rig.page.ApplyLanguage();
    QCOMPARE(rig.page.progressBar()->DisplayedText(), said);
    rig.sim->SetFaults({});
    // The boot loader gives up on its own after two silent seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.sim->InBootLoader(), 5000);
    QCOMPARE(rig.Upgrade(), std::optional(Outcome::kCompleted));
    const std::vector<Bytes> blocks = BootTrafficOf(*rig.sim).blocks;
    QCOMPARE(std::vector<Bytes>(blocks.begin() + 6, blocks.end()),
             (std::vector<Bytes>{kWideBlock0, kWideBlock1}));
  }

  void aDroppedBinFileLoadsAsBrowseWould() {
    Rig rig;
    auto drop = [&rig](const QString& path) {
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(path)});
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&rig.page, &enter);
      if (!enter.isAccepted()) return false;
      QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&rig.page, &dropped);
      return true;
    };
    const QString text = QString::fromStdString(rig.fileFolder + "/notes.txt");
    std::ofstream(text.toStdString()) << "x";
    QVERIFY(!drop(text));
    const QString good = rig.File("good.bin", kTwoBlocks);
    QVERIFY(drop(good));
    QCOMPARE(rig.Path(), good);
    QVERIFY(rig.Enabled("upgradeButton"));
    QVERIFY(drop(rig.File("bad.bin", {0x01})));
    QCOMPARE(rig.Path(), QString());
    QCOMPARE(rig.shown.size(), size_t{1});
  }

  // --- the upload ---

  void anUploadWritesEachBlockAfterItsAnswerAndCompletes() {
    Rig rig;
    QVERIFY(rig.Connect());
    rig.Choose(rig.File("two.bin", kTwoBlocks));
    QSignalSpy look(&rig.page, &UpdatePage::uploadingChanged);
    QCOMPARE(rig.Upgrade(), std::optional(Outcome::kCompleted));
    QCOMPARE(look.front().front().toBool(), true);
    QCOMPARE(look.back().front().toBool(), false);

    const BootTraffic traffic = BootTrafficOf(*rig.sim);
    QVERIFY(traffic.entered);
    QCOMPARE(traffic.blocks, (std::vector<Bytes>{kBlock0, kBlock1}));
    QCOMPARE(rig.sim->FirmwareReceived(), Bytes(kTwoBlocks.begin(), kTwoBlocks.end() - 1));
    // Completed: the box, the controller disconnected, the page ready again.
    QCOMPARE(rig.shown.size(), size_t{1});
    QCOMPARE(rig.shown[0].icon, QMessageBox::Information);
    QCOMPARE(rig.shown[0].text,
             QString::fromStdString(GetLangMessage("IDS_FWMSG_UPLOAD_COMPLETED")));
    QCOMPARE(rig.session.state(), ConnectionSession::State::kIdle);
    QVERIFY(!rig.session.firmwareMode());
    QVERIFY(!rig.page.upload().TimerActive());
    QVERIFY(rig.Enabled("upgradeButton"));
  }

  void rejectionsRepeatTheBlockUpToFourTimesInARow_data() {
    QTest::addColumn<QString>("answers");
    QTest::addColumn<std::vector<int>>("blocksWritten");
    QTest::addColumn<bool>("completes");
    // After the boot loader's first answer, one letter per block received.
    QTest::newRow("15 11 11") << "ra" << std::vector<int>{0, 0, 1} << true;
    QTest::newRow("4 rejections, 11, 4 more")
        << "rrrrarrrr" << std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1} << true;
    QTest::newRow("the fifth in a row abandons")
        << "rrrrr" << std::vector<int>{0, 0, 0, 0, 0} << false;
  }
  void rejectionsRepeatTheBlockUpToFourTimesInARow() {
    QFETCH(QString, answers);
    QFETCH(std::vector<int>, blocksWritten);
    QFETCH(bool, completes);
    Rig rig;
    QVERIFY(rig.Connect());
    sim::Faults faults;
    faults.bootAnswers = answers.toStdString();
    rig.sim->SetFaults(faults);
    const Bytes file = WideFile();
    rig.Choose(rig.File("two.bin", file));
    const std::optional<Outcome> outcome = rig.Upgrade();
    QCOMPARE(outcome, std::optional(completes ? Outcome::kCompleted : Outcome::kRejected));
    // Nothing follows the end.
    QTest::qWait(100);
    std::vector<Bytes> expected;
    for (int block : blocksWritten) expected.push_back(block == 0 ? kWideBlock0 : kWideBlock1);
    QCOMPARE(BootTrafficOf(*rig.sim).blocks, expected);
    if (completes) {
      QCOMPARE(rig.sim->FirmwareReceived(), Bytes(file.begin(), file.end() - 1));
      return;
    }
    // Abandoned: said on the bar and in a box; the controller stays connected.
    QCOMPARE(rig.shown.size(), size_t{1});
    QCOMPARE(rig.shown[0].icon, QMessageBox::Warning);
    const QString box = StopBox("IDS_FWMSG_UPLOAD_REJECTED",
                                "the boot loader refused the block at byte 0 five times in a row");
    QCOMPARE(rig.shown[0].text, box);
    QCOMPARE(rig.page.progressBar()->DisplayedText(), box.section(QLatin1Char('\n'), 0, 0));
    QCOMPARE(rig.session.state(), ConnectionSession::State::kConnected);
    QVERIFY(!rig.session.firmwareMode());
    QVERIFY(rig.Enabled("upgradeButton"));
  }

  // Commands still in the link when Upgrade is pressed are sent and answered
  // first: a frame written meanwhile would land in the image, and its
  // answer would go astray.
  void theUploadWaitsForTheLinksCommandsToBeAnswered() {
    sim::Options paced;
    paced.lineRate = 9600;
    Rig rig(paced);
    QVERIFY(rig.Connect());
    QTRY_VERIFY(!rig.session.LinkBusy());
    sim::Faults slow;
    slow.replyDelayMs = 300;
    rig.sim->SetFaults(slow);
    rig.controller.SendReadClock();
    rig.controller.SendReadClock();
    QVERIFY(rig.session.LinkBusy());
    rig.Choose(QString::fromStdString(std::string(SCHEDUTIL_SAMPLE_FIRMWARE)));
    QCOMPARE(rig.Upgrade(), std::optional(Outcome::kCompleted));
    std::ifstream sample(SCHEDUTIL_SAMPLE_FIRMWARE, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(sample), {}};
    QCOMPARE(rig.sim->FirmwareReceived(), Bytes(file.begin(), file.end() - 1));
    QCOMPARE(rig.sim->CountReceived(frames::kCmdReadClock), size_t{3});  // the initial read's too
  }

  void aFileOfOnlyTheEndMarkCompletesAtTheFirstAnswerWithoutABlock() {
    Rig rig;
    QVERIFY(rig.Connect());
    rig.Choose(rig.File("y.bin", {0x59}));
    rig.shown.clear();
    QCOMPARE(rig.Upgrade(), std::optional(Outcome::kCompleted));
    const BootTraffic traffic = BootTrafficOf(*rig.sim);
    QVERIFY(traffic.entered);
    QVERIFY(traffic.blocks.empty());
  }

  void silenceAbandonsOnTheFortyFirstTick() {
    Rig rig;
    QSignalSpy ended(&rig.page.upload(), &FirmwareUpload::ended);
    QVERIFY(rig.StartUploadToASilentBootLoader());
    QVERIFY(rig.page.upload().TimerActive());
    for (int tick = 1; tick <= FirmwareUpload::kSilenceLimit; ++tick)
      rig.page.upload().OnTimer(FirmwareUpload::kWatchTimer);
    QVERIFY(rig.page.uploading());
    rig.page.upload().OnTimer(FirmwareUpload::kWatchTimer);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.front().front().value<Outcome>(), Outcome::kSilence);
    QCOMPARE(rig.shown.size(), size_t{1});
    QCOMPARE(rig.shown[0].icon, QMessageBox::Warning);
    QVERIFY(!rig.page.upload().TimerActive());
  }

  void anAnswerRestartsTheSilenceCount() {
    Rig rig;
    QVERIFY(rig.StartUploadToASilentBootLoader());
    for (int tick = 1; tick <= FirmwareUpload::kSilenceLimit; ++tick)
      rig.page.upload().OnTimer(FirmwareUpload::kWatchTimer);
    rig.page.upload().OnFirmwareByte(0x11);
    QCOMPARE(rig.page.upload().silenceTicks(), 0);
    for (int tick = 1; tick <= FirmwareUpload::kSilenceLimit; ++tick)
      rig.page.upload().OnTimer(FirmwareUpload::kWatchTimer);
    QVERIFY(rig.page.uploading());
  }

  void aPortThatTakesNoBlockAbandonsAtOnce() {
    Rig rig;
    QSignalSpy ended(&rig.page.upload(), &FirmwareUpload::ended);
    QVERIFY(rig.StartUploadToASilentBootLoader());
    // The port shut under the upload before the connection heard of it (a
    // line that went away tells the connection itself; see below).
    rig.controller.link->ClosePort();
    // The boot loader's first answer, as if it had come before the port shut.
    rig.page.upload().OnFirmwareByte(0x11);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
    QCOMPARE(ended.front().front().value<Outcome>(), Outcome::kWriteFailed);
    QCOMPARE(rig.shown.size(), size_t{1});
    QCOMPARE(rig.shown[0].text,
             StopBox("IDS_FWMSG_UPLOAD_WRITE_FAILED", "the port did not take the block at byte 0"));
  }

  // A pulled adapter while the boot loader's answer is awaited: the upload
  // ends at once as the connection ended, not after its silence watch (here
  // an hour a tick).
  void aLineThatGoesAwayEndsTheUploadAtOnceAsTheConnectionEnded() {
    Rig rig;
    QSignalSpy ended(&rig.page.upload(), &FirmwareUpload::ended);
    QVERIFY(rig.StartUploadToASilentBootLoader());
    rig.sim->HangUp();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
    QCOMPARE(ended.front().front().value<Outcome>(), Outcome::kConnectionEnded);
    QCOMPARE(rig.session.state(), ConnectionSession::State::kIdle);
    QCOMPARE(rig.shown.size(), size_t{1});
    QCOMPARE(rig.shown[0].text, StopBox("IDS_FWMSG_UPLOAD_DISCONNECTED",
                                        "the connection to the controller ended at byte 0"));
  }

  void withoutAConnectionUpgradeStartsNothing() {
    Rig rig;
    rig.Choose(rig.File("two.bin", kTwoBlocks));
    rig.shown.clear();
    rig.Press("upgradeButton");
    QVERIFY(!rig.page.uploading());
    QVERIFY(!rig.session.firmwareMode());
    QVERIFY(rig.shown.empty());
    QVERIFY(rig.questions.empty());
    QVERIFY(rig.Enabled("upgradeButton"));
  }

  // Upgrade asks first, in the page's own box: Yes sends, No (the default,
  // which Enter takes) sends nothing.
  void upgradeAsksFirstNamingTheControllerAndTheFile_data() {
    QTest::addColumn<int>("button");  // clicked; 0 for Enter
    QTest::addColumn<bool>("sends");
    QTest::newRow("Yes") << int{QMessageBox::Yes} << true;
    QTest::newRow("No") << int{QMessageBox::No} << false;
    QTest::newRow("Enter takes No") << 0 << false;
  }
  void upgradeAsksFirstNamingTheControllerAndTheFile() {
    QFETCH(int, button);
    QFETCH(bool, sends);
    sim::Options options;
    options.name = "ABC";
    options.version = {1, 2, 14, 5};
    Rig rig(options);
    rig.page.askUpgrade = rig.realAskUpgrade;
    QVERIFY(rig.Connect());
    const QString path = rig.File("two.bin", kTwoBlocks);
    rig.Choose(path);
    QSignalSpy ended(&rig.page.upload(), &FirmwareUpload::ended);
    bool inspected = false;
    QTimer::singleShot(0, [&inspected, &path, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      inspected = true;
      QCOMPARE(box->icon(), QMessageBox::Question);
      QCOMPARE(box->textFormat(), Qt::PlainText);
      QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
      QCOMPARE(box->windowTitle(), QStringLiteral("Firmware upgrade"));
      QCOMPARE(box->text(),
               QStringLiteral("Upgrade the firmware of ABC V1.2.14.5 with this file?\n\n") + path +
                   QStringLiteral("\nSize: 9 bytes. Blocks: 2."));
      if (button == 0)
        QTest::keyClick(box, Qt::Key_Enter);
      else
        QTest::mouseClick(box->button(QMessageBox::StandardButton(button)), Qt::LeftButton);
    });
    rig.Press("upgradeButton");
    QVERIFY(inspected);
    if (sends) {
      QVERIFY(ended.wait(20000));
      QCOMPARE(ended.front().front().value<Outcome>(), Outcome::kCompleted);
      QCOMPARE(rig.sim->FirmwareReceived(), Bytes(kTwoBlocks.begin(), kTwoBlocks.end() - 1));
      return;
    }
    QTest::qWait(300);
    QVERIFY(!rig.page.uploading());
    QVERIFY(!rig.session.firmwareMode());
    QVERIFY(!BootTrafficOf(*rig.sim).entered);
    QCOMPARE(rig.session.state(), ConnectionSession::State::kConnected);
    QCOMPARE(rig.Path(), path);
    QVERIFY(rig.Enabled("upgradeButton"));
  }

  // The English window and the scripted upload say the same (the terminal
  // has no language file: it prints the built-in English words).
  void theEnglishWordsAreTheScriptedUploads() {
    QVERIFY(FirmwareWordsFromLanguage() == FirmwareWords{});
  }

  void theUploadingLookShowsTheProgressAndLocksTheFileControls() {
    Rig rig;
    QVERIFY(rig.Connect());
    // The sample image, at the line's real pace: several blocks to watch.
    rig.Choose(QString::fromStdString(std::string(SCHEDUTIL_SAMPLE_FIRMWARE)));
    QSignalSpy positions(&rig.page.upload(), &FirmwareUpload::blockStarting);
    QSignalSpy ended(&rig.page.upload(), &FirmwareUpload::ended);
    rig.Press("upgradeButton");
    QVERIFY(rig.page.uploading());
    for (const char* name : {"pathEdit", "browseButton", "upgradeButton"})
      QVERIFY2(!rig.Enabled(name), name);
    QCOMPARE(rig.page.progressBar()->GetWindowText(), Lang("IDC_PROGRESS_FWPROC2"));
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.front().front().value<Outcome>(), Outcome::kCompleted);
    // One position per block, each the block's offset / 100.
    std::vector<int> shownPositions;
    for (const QList<QVariant>& call : positions) shownPositions.push_back(call.front().toInt());
    std::vector<int> expected;
    for (int block = 0; block < 16; ++block) expected.push_back(block * 256 / 100);
    QCOMPARE(shownPositions, expected);
  }

  // --- the monitor ---

  void reportsBecomeLinesEvenWhileThePageIsNotShown() {
    Rig rig;
    rig.page.hide();
    QVERIFY(rig.Connect());
    rig.sim->SendReport({0x41, 0x20, 0x42, 0x0D});
    ReceivedDataView* view = rig.page.monitorView();
    QTRY_COMPARE(view->lineCount(), 1);
    const QRegularExpression stamped(
        QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] 41 20 42 0D$"));
    QVERIFY2(stamped.match(view->toPlainText()).hasMatch(), qPrintable(view->toPlainText()));

    rig.Find<QCheckBox>("timeBox")->click();
    rig.Find<QCheckBox>("charactersBox")->click();
    rig.sim->SendReport({0x41, 0x20, 0x42, 0x0D});
    QTRY_COMPARE(view->lineCount(), 2);
    QCOMPARE(view->toPlainText().split(QLatin1Char('\n')).back(), QStringLiteral("A SP B 0D"));

    // Pause drops; unpausing brings nothing back.
    rig.Find<QCheckBox>("pauseBox")->click();
    rig.sim->SendReport({0x43});
    QTest::qWait(300);
    rig.Find<QCheckBox>("pauseBox")->click();
    QCOMPARE(view->lineCount(), 2);

    rig.Press("clearButton");
    QCOMPARE(view->lineCount(), 0);
  }

  void aStatusReplyEmptiesTheMonitorAndRestoresItsDefaults() {
    Rig rig;
    QVERIFY(rig.Connect());
    rig.sim->SendReport({0x01});
    QTRY_COMPARE(rig.page.monitorView()->lineCount(), 1);
    rig.Find<QCheckBox>("timeBox")->click();
    rig.Find<QCheckBox>("charactersBox")->click();
    rig.Find<QCheckBox>("pauseBox")->click();
    QSignalSpy status(&rig.session, &ConnectionSession::statusReady);
    rig.controller.SendQueryStatus();
    QVERIFY(status.wait(5000));
    QCOMPARE(rig.page.monitorView()->lineCount(), 0);
    QVERIFY(rig.Find<QCheckBox>("timeBox")->isChecked());
    QVERIFY(!rig.Find<QCheckBox>("charactersBox")->isChecked());
    QVERIFY(!rig.Find<QCheckBox>("pauseBox")->isChecked());
  }

  // The report's bytes are the monitor's own copy: a handler that ends the
  // connection first takes the decoder's queue away, not the line.
  void aReportHandlerThatDisconnectsLeavesTheLineIntact() {
    Rig rig;
    QVERIFY(rig.Connect());
    rig.Find<QCheckBox>("timeBox")->click();
    // The page's own handler, after one that disconnects.
    disconnect(&rig.session, &ConnectionSession::reportBytes, &rig.page, nullptr);
    connect(&rig.session, &ConnectionSession::reportBytes, &rig.page, [&rig](const QByteArray&) {
      rig.session.Disconnect(ConnectionSession::EndReason::kControllerLost);
    });
    connect(&rig.session, &ConnectionSession::reportBytes, &rig.page,
            [&rig](const QByteArray& bytes) {
              rig.page.ShowReceivedData({reinterpret_cast<const uint8_t*>(bytes.constData()),
                                         static_cast<size_t>(bytes.size())});
            });
    rig.sim->SendReport({0x52, 0x45, 0x50});
    QTRY_COMPARE(rig.page.monitorView()->lineCount(), 1);
    QCOMPARE(rig.page.monitorView()->toPlainText(), QStringLiteral("52 45 50"));
    QCOMPARE(rig.session.state(), ConnectionSession::State::kIdle);
  }
};

QTEST_MAIN(UpdatePageTest)
#include "update_page_test.moc"
