// The main form on real widgets against the controller simulator: the start
// states, the connection list, the search, the initial read, the clock,
// factory reset, and losing the controller.
#include "main_form.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "command_line.h"
#include "controller_sim.h"
#include "lang_texts.h"
#include "link_timing.h"
#include "loop_thread.h"
#include "port_enumeration.h"
#include "worker_reaper.h"

namespace {

// Everything a form needs around it: a port directory, no real serial
// hardware, a settings store with the language key, and short waits.
class Surroundings {
 public:
  explicit Surroundings(std::vector<const char*> arguments = {}) {
    char pattern[] = "/tmp/schedutil-form-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/sys/class/tty");
    SetEnumerationRootsForTesting(root_ + "/sys");
    settings_ = root_ + "/settings.ini";
    std::ofstream(settings_) << "[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\n";
    setenv("SCHEDUTIL_SETTINGS", settings_.c_str(), 1);
    arguments.insert(arguments.begin(), "schedutil");
    SetCommandLine(static_cast<int>(arguments.size()), arguments.data());
    LinkTiming timing;
    timing.replyTimeoutMs = 400;
    timing.searchRetryMs = 100;
    timing.statusClearMs = 300;
    timing.resetDisconnectMs = 200;
    timing.clockTickMs = 50;
    SetTiming(timing);
  }
  ~Surroundings() {
    SetCommandLine(0, nullptr);
    SetTiming(LinkTiming{});
    SetEnumerationRootsForTesting("/sys");
    unsetenv("SCHEDUTIL_SETTINGS");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::unique_ptr<sim::ControllerSim> Controller(int com, sim::Options options = {}) {
    std::string error;
    auto s = sim::ControllerSim::Start(ports_.path(), com, options, &error);
    if (!s) qWarning("simulator: %s", error.c_str());
    return s;
  }
  const std::string& settings() const { return settings_; }

 private:
  TempPortDir ports_;
  std::string root_;
  std::string settings_;
};

struct Form {
  Form() : form(controller, SCHEDUTIL_PROGRAM_DIR, QFont()) {
    form.askYesNo = [this](const QString&, const QString&) {
      ++questions;
      return answer;
    };
  }
  template <class T>
  T* Find(const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
  }
  QString Status() { return Find<QLabel>("statusLine1012")->text(); }
  QComboBox* Connections() { return Find<QComboBox>("connectionList1135"); }
  void Press(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
  bool Enabled(const char* name) { return Find<QWidget>(name)->isEnabled(); }
  // Connect, and wait until the initial read is done and the clock runs.
  bool ConnectAndRead() {
    Press("connectButton1136");
    return QTest::qWaitFor([this] { return form.controllerClock().Known(); }, 10000);
  }

  CDURNOFunc controller;
  CMainForm form;
  bool answer = false;
  int questions = 0;
};

QString Lang(const char* key) { return QString::fromStdString(GetLangText(key)); }

size_t Commands(const sim::ControllerSim& s, uint8_t code) { return s.CountReceived(code); }

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  void startWithoutArgumentsIsIdleWithEverythingButTheConnectionDisabled() {
    Surroundings around;
    Form f;
    QCOMPARE(f.Connections()->count(), 1);
    QCOMPARE(f.Connections()->currentText(), QStringLiteral("SERIAL"));
    QVERIFY(f.Connections()->isEnabled());
    QVERIFY(f.Enabled("connectButton1136"));
    QVERIFY(f.Enabled("languageList10068"));
    QVERIFY(!f.Find<QTabWidget>("pageSelector1021")->isEnabled());
    for (const char* name : {"exportButton1031", "importButton1032", "factoryResetButton1033"}) {
      QVERIFY2(!f.Enabled(name), name);
      QVERIFY2(!f.Find<QWidget>(name)->isHidden(), name);
    }
    QVERIFY(f.Find<QWidget>("timeSyncButton1034")->isHidden());
    QVERIFY(!f.controller.link);
    QCOMPARE(f.Find<QLabel>("versionText10109")->text(), QStringLiteral("V2.0.0.1"));
    // Korean by default: the texts come from the language file.
    QCOMPARE(f.Find<QComboBox>("languageList10068")->currentText(), QStringLiteral("Korean"));
    QVERIFY(!Lang("IDC_BUTTON_CONNECT").isEmpty());
    QCOMPARE(f.Find<QPushButton>("connectButton1136")->text(), Lang("IDC_BUTTON_CONNECT"));
    QCOMPARE(f.Find<QTabWidget>("pageSelector1021")->tabText(9), QStringLiteral("#37 ~ 40"));
    // Qt's own Yes button speaks the chosen language too.
    QVERIFY(QCoreApplication::translate("QPlatformTheme", "&Yes") != QStringLiteral("&Yes"));
  }

  void startArgumentsFillTheConnectionList_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("selected");
    QTest::newRow("port") << QStringList{"port=3"} << QStringList{"SERIAL", "3"} << "3";
    QTest::newRow("ip wins over port") << QStringList{"ip=10.0.0.5", "port=3"}
                                       << QStringList{"SERIAL", "10.0.0.5"} << "10.0.0.5";
  }
  void startArgumentsFillTheConnectionList() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, items);
    QFETCH(QString, selected);
    std::vector<std::string> kept;
    for (const QString& a : arguments) kept.push_back(a.toStdString());
    std::vector<const char*> argv;
    for (const auto& a : kept) argv.push_back(a.c_str());
    Surroundings around(argv);
    Form f;
    // The form presses its own connect button once; with a target other
    // than SERIAL that only keeps the text listed.
    QTest::qWait(50);
    QStringList listed;
    for (int i = 0; i < f.Connections()->count(); ++i) listed << f.Connections()->itemText(i);
    QCOMPARE(listed, items);
    QCOMPARE(f.Connections()->currentText(), selected);
    QVERIFY(!f.controller.link);
  }

  void aTypedTargetIsListedOnce() {
    Surroundings around;
    Form f;
    f.Connections()->setEditText(QStringLiteral("COM4"));
    f.Press("connectButton1136");
    f.Connections()->setEditText(QStringLiteral("com4"));
    f.Press("connectButton1136");
    QCOMPARE(f.Connections()->count(), 2);
    QCOMPARE(f.Connections()->itemText(1), QStringLiteral("COM4"));
    QVERIFY(!f.controller.link);
  }

  void connectFindsTheControllerBehindASilentPortAndReadsItInOrder() {
    Surroundings around;
    sim::Options silent;
    silent.faults.silent = true;
    auto com3 = around.Controller(3, silent);
    auto com4 = around.Controller(4);
    Form f;
    f.Press("connectButton1136");
    QCOMPARE(f.Status(), Lang("IDS_MSG_SEARCH"));
    QVERIFY(!f.Connections()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(f.form.controllerClock().Known(), 10000);

    QCOMPARE(f.controller.link->portNumber.load(), 4);
    QCOMPARE(Commands(*com3, 0x20), size_t{1});
    // Exactly 42 jobs, in order, after the identification.
    std::vector<uint8_t> order;
    for (const auto& frame : com4->Log())
      if (!frame.fromController && frame.note.empty()) order.push_back(frame.bytes[3]);
    std::vector<uint8_t> expected{0x20};
    expected.insert(expected.end(), 40, 0x2A);
    expected.push_back(0x2C);
    expected.push_back(0x27);
    QCOMPARE(order, expected);
    // 'L' enabled the controls and cleared the status line.
    for (const char* name : {"exportButton1031", "importButton1032", "factoryResetButton1033",
                             "timeSyncButton1034"})
      QVERIFY2(f.Enabled(name), name);
    QVERIFY(!f.Find<QWidget>("timeSyncButton1034")->isHidden());
    QVERIFY(f.Find<QTabWidget>("pageSelector1021")->isEnabled());
    QCOMPARE(f.Status(), QString());
    // The clock runs on button 1034 in the Part's look: "[hh:mm:ss] ...".
    QTRY_VERIFY(f.Find<QPushButton>("timeSyncButton1034")->text().contains(QLatin1Char(':')));

    // A second identification starts nothing new.
    f.form.OnLinkMessage(Message{RegisterMessage(kDecodedName), 0x40, 0});
    QTest::qWait(200);
    QCOMPARE(Commands(*com4, 0x2A), size_t{40});
  }

  void entryRepliesCountTheReadOnTheStatusLine() {
    Surroundings around;
    Form f;
    f.form.OnLinkMessage(Message{RegisterMessage(kDecodedName), 'J', 17});
    QCOMPARE(f.Status(), Lang("IDS_MSG_CONNECT") + QStringLiteral(" [17/40]"));
    QCOMPARE(f.form.statusColour(), qRgb(0, 49, 150));
    f.form.OnLinkMessage(Message{RegisterMessage(kDecodedName), 'J', 40});
    QVERIFY(f.Status().endsWith(QStringLiteral("[40/40]")));
  }

  void clockTicksThroughTheCalendar() {
    Surroundings around;
    Form f;
    const uint8_t newYearsEve[7] = {23, 12, 31, 1, 23, 59, 59};
    std::copy(newYearsEve, newYearsEve + 7, f.controller.clockReply);
    f.form.OnLinkMessage(Message{RegisterMessage(kDecodedName), 'G', 0});
    QTRY_COMPARE(f.form.controllerClock().year, uint16_t{2024});
    QCOMPARE(f.form.controllerClock().month, uint16_t{1});
    QCOMPARE(f.form.controllerClock().day, uint16_t{1});
    QVERIFY(f.Find<QPushButton>("timeSyncButton1034")->text().contains(QStringLiteral("00:00:0")));

    const uint8_t noMonth[7] = {24, 0, 5, 1, 10, 0, 0};
    std::copy(noMonth, noMonth + 7, f.controller.clockReply);
    f.form.OnLinkMessage(Message{RegisterMessage(kDecodedName), 'F', 0});
    QTRY_COMPARE(f.Find<QPushButton>("timeSyncButton1034")->text(), Lang("IDC_BUTTON_TIMESET2"));
    QVERIFY(!f.form.notifier().TimerActive(kClockTimer));
    // Without a known clock the time-sync button asks nothing.
    f.form.findChild<QPushButton*>("timeSyncButton1034")->click();
    QCOMPARE(f.questions, 0);
  }

  void anUnconvertibleClockIsSetFromThePcEveryTick() {
    Surroundings around;
    sim::Options slow;
    slow.faults.replyDelayMs = 300;
    auto com4 = around.Controller(4);
    Form f;
    QVERIFY(f.ConnectAndRead());
    com4->SetFaults(slow.faults);
    const uint8_t hour24[7] = {24, 5, 17, 6, 24, 0, 0};
    std::copy(hour24, hour24 + 7, f.controller.clockReply);
    f.form.OnLinkMessage(Message{RegisterMessage(kDecodedName), 'G', 0});
    // Ticks every 50 ms; the first answer takes 300 ms: several set-clock
    // commands are queued before a valid clock comes back.
    QTRY_VERIFY_WITH_TIMEOUT(Commands(*com4, 0x26) >= 3, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(f.form.controllerClock().hour < 24, 5000);
  }

  void timeSyncAsksAndSetsTheClockOnYes() {
    Surroundings around;
    auto com4 = around.Controller(4);
    Form f;
    QVERIFY(f.ConnectAndRead());
    f.answer = false;
    f.Press("timeSyncButton1034");
    QCOMPARE(f.questions, 1);
    QTest::qWait(100);
    QCOMPARE(Commands(*com4, 0x26), size_t{0});
    f.answer = true;
    f.Press("timeSyncButton1034");
    QTRY_COMPARE(Commands(*com4, 0x26), size_t{1});
  }

  void connectWhileSearchingStopsTheSearch() {
    Surroundings around;
    Form f;
    f.Press("connectButton1136");
    QVERIFY(f.controller.link);
    f.Press("connectButton1136");
    QVERIFY(!f.controller.link);
    QVERIFY(f.Connections()->isEnabled());
    QCOMPARE(f.Status(), QString());
  }

  void disconnectShowsTheMessageForAWhileAndDisablesEverything() {
    Surroundings around;
    auto com4 = around.Controller(4);
    Form f;
    QVERIFY(f.ConnectAndRead());
    f.Press("connectButton1136");
    QCOMPARE(f.Status(), Lang("IDS_MSG_DISCONNECT"));
    QCOMPARE(f.form.statusColour(), qRgb(0, 0, 0));
    QVERIFY(!f.Enabled("factoryResetButton1033"));
    QVERIFY(f.Find<QWidget>("timeSyncButton1034")->isHidden());
    QVERIFY(f.Connections()->isEnabled());
    QTRY_COMPARE(f.Status(), QString());
  }

  void factoryResetAsksSendsAndDisconnects() {
    Surroundings around;
    auto com4 = around.Controller(4);
    Form f;
    QVERIFY(f.ConnectAndRead());
    f.answer = false;
    f.Press("factoryResetButton1033");
    QCOMPARE(f.questions, 1);
    QTest::qWait(300);
    QCOMPARE(Commands(*com4, 0x10), size_t{0});
    QVERIFY(f.controller.connected);

    f.answer = true;
    f.Press("factoryResetButton1033");
    QTRY_COMPARE(Commands(*com4, 0x10), size_t{1});
    QTRY_VERIFY(!f.controller.connected);
    QVERIFY(!f.controller.link);
    QCOMPARE(f.Status(), Lang("IDS_MSG_DISCONNECT"));
  }

  void aTimeoutAfterTheSearchDisconnectsVisibly() {
    Surroundings around;
    auto com4 = around.Controller(4);
    Form f;
    QVERIFY(f.ConnectAndRead());
    sim::Faults silent;
    silent.silent = true;
    com4->SetFaults(silent);
    f.controller.SendReadEntry(1);
    QTRY_VERIFY_WITH_TIMEOUT(!f.controller.connected, 3000);
    QCOMPARE(f.Status(), Lang("IDS_MSG_DISCONNECT"));
    QVERIFY(f.Connections()->isEnabled());
    QVERIFY(!f.Enabled("factoryResetButton1033"));
    QVERIFY(!f.controller.link);
  }

  void anUnpluggedControllerIsReportedWithinTheReplyTimeout() {
    Surroundings around;
    auto com4 = around.Controller(4);
    Form f;
    QVERIFY(f.ConnectAndRead());
    com4->HangUp();
    QElapsedTimer clock;
    clock.start();
    f.controller.SendReadEntry(2);
    QTRY_VERIFY_WITH_TIMEOUT(!f.controller.connected, 3000);
    QVERIFY(clock.elapsed() < 3000);
    QCOMPARE(f.Status(), Lang("IDS_MSG_DISCONNECT"));
  }

  void theLanguageChoiceSurvivesARestart() {
    Surroundings around;
    {
      Form f;
      auto* list = f.Find<QComboBox>("languageList10068");
      const int english = list->findText(QStringLiteral("English"));
      QVERIFY(english >= 0);
      list->setCurrentIndex(english);
      emit list->activated(english);
      QCOMPARE(f.Find<QPushButton>("connectButton1136")->text(), Lang("IDC_BUTTON_CONNECT"));
    }
    Form again;
    QCOMPARE(again.Find<QComboBox>("languageList10068")->currentText(), QStringLiteral("English"));
    std::ifstream in(around.settings());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY(text.find("English") != std::string::npos);
  }

  void cleanup() {
    QTRY_VERIFY((JoinFinishedWorkers(), LiveWorkerCount() == 0));
  }
};

QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
