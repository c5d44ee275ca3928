// SPDX-License-Identifier: MIT
// The main form on real widgets, as the view of a connection, against the
// controller simulator: the start states, the connection list, the search,
// the read progress, the clock on button 1034, the questions and their
// defaults, factory reset, losing the controller, and the language list.
#include "main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "app_surroundings.h"
#include "controller_sim.h"
#include "embedded_font.h"
#include "entry_panel.h"
#include "finish_before_close.h"
#include "form_driver.h"
#include "frames.h"
#include "intel_hex.h"
#include "interface_font.h"
#include "lang_texts.h"
#include "lock_holder.h"
#include "profile_reader.h"
#include "question_box.h"
#include "ser2net_server.h"
#include "settings_image.h"
#include "silent_port.h"
#include "status_line.h"
#include "worker_reaper.h"

namespace {

// Port `n` of the test's port directory names a device that does not
// exist, so trying it never reaches a real serial port of the machine.
void PortWithoutDevice(const AppSurroundings& around, int n) {
  std::filesystem::create_symlink("/nonexistent-schedutil-device",
                                  around.portDir() + "/COM" + std::to_string(n));
}

QString Lang(const char* key) { return QString::fromStdString(GetLangText(key)); }

// A text as the given language file of the program holds it.
QString FileText(const char* language, const char* key) {
  std::string file = SCHEDUTIL_PROGRAM_DIR;
  file.append("/language/utility/").append(language).append(".ini");
  return QString::fromStdString(UnescapeLangText(ReadProfileString(file, "STRING", key)));
}

size_t Commands(const sim::ControllerSim& s, uint8_t code) { return s.CountReceived(code); }

// A program folder of the test's own, with these language files.
std::string ProgramFolderWith(const AppSurroundings& around,
                              const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string folder = around.root() + "/program";
  std::filesystem::create_directories(folder + "/language/utility");
  for (const auto& [name, text] : files)
    std::ofstream(folder + "/language/utility/" + name + ".ini") << "[STRING]\n" << text;
  return folder;
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  // The program's own face and size, which set the form's measures.
  void initTestCase() {
    InstallEmbeddedFonts();
    QFont face(QString::fromStdString(EmbeddedFaceName()));
    face.setPointSize(kUiFontPoints);
    QApplication::setFont(face);
  }
  void cleanupTestCase() { RemoveEmbeddedFonts(); }

  void startWithoutArgumentsIsIdleWithEverythingButTheConnectionDisabled() {
    AppSurroundings around;
    Form f;
    QCOMPARE(f.Connections()->count(), 1);
    QCOMPARE(f.Connections()->currentText(), QStringLiteral("SERIAL"));
    QVERIFY(f.Connections()->isEnabled());
    QVERIFY(f.Enabled("connectButton"));
    QVERIFY(f.Enabled("languageList"));
    QVERIFY(!f.Pages()->isEnabled());
    for (const char* name : {"exportButton", "importButton", "factoryResetButton"}) {
      QVERIFY2(!f.Enabled(name), name);
      QVERIFY2(!f.Find<QWidget>(name)->isHidden(), name);
    }
    QVERIFY(f.Find<QWidget>("timeSyncButton")->isHidden());
    QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);
    QCOMPARE(f.Find<QLabel>("versionText")->text(), QStringLiteral("V2.0.0.1"));
    // Korean by default: the texts come from its file.
    QCOMPARE(f.Find<QComboBox>("languageList")->currentText(), QStringLiteral("Korean"));
    QCOMPARE(f.ButtonText("connectButton"), FileText("Korean", "IDC_BUTTON_CONNECT"));
    QCOMPARE(f.Pages()->tabText(9), QStringLiteral("#37 ~ 40"));
    // Qt's own Yes button speaks the chosen language too.
    QVERIFY(QCoreApplication::translate("QPlatformTheme", "&Yes") != QStringLiteral("&Yes"));
    // The lists carry names for screen readers.
    QVERIFY(!f.Connections()->accessibleName().isEmpty());
    QVERIFY(!f.Find<QComboBox>("languageList")->accessibleName().isEmpty());
  }

  // The first page's panels come with the window, the other pages' after its
  // first paint, or as soon as a search starts.
  void theOtherPagesPanelsFollowTheFirstPaintOrASearch() {
    AppSurroundings around;
    {
      Form f;
      QVERIFY(f.form.schedulePage(0)->panelsBuilt());
      QVERIFY(!f.form.schedulePage(9)->panelsBuilt());
      f.session.StartSearch();
      for (int k = 0; k < 10; ++k) QVERIFY(f.form.schedulePage(k)->panelsBuilt());
      f.session.Disconnect(ConnectionSession::EndReason::kSearchStopped);
    }
    Form f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    QTRY_VERIFY(f.form.schedulePage(9)->panelsBuilt());
    QCOMPARE(f.form.schedulePage(9)->panel(3)->findChild<QLabel*>("entryLabel")->text(),
             QStringLiteral("#40"));
    QVERIFY(!f.form.schedulePage(9)->panel(3)->findChild<QWidget*>("rs232Box")->isEnabled());
  }

  // Closing the window while connected first writes what is pending.
  void closingTheWindowWritesThePendingEditsFirst() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    Form f;
    FinishWritesBeforeClose(&f.form, f.session);
    f.form.show();
    QVERIFY(f.ConnectAndRead());
    QTRY_COMPARE(f.session.state(), ConnectionSession::State::kConnected);
    auto* sensorOn = f.form.schedulePage(0)->panel(0)->findChild<QCheckBox*>("sensorOnBox");
    QVERIFY(sensorOn);
    sensorOn->setChecked(true);  // as a click would, toggled: the write is queued
    QVERIFY(!f.form.close());
    QCOMPARE(f.session.state(), ConnectionSession::State::kFinishing);
    QTRY_VERIFY(!f.form.isVisible());
    QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);
    QCOMPARE(com1->Record(1).bytes[kOffsetTrigger], uint8_t{0x01});
  }

  void startArgumentsFillTheConnectionList_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("selected");
    // Nobody listens on the address: it is refused at once.
    const QString address = QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort());
    QTest::newRow("port") << QStringList{"port=3"} << QStringList{"SERIAL", "3"} << "3";
    QTest::newRow("ip wins over port")
        << QStringList{"ip=" + address, "port=3"} << QStringList{"SERIAL", address} << address;
  }
  void startArgumentsFillTheConnectionList() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, items);
    QFETCH(QString, selected);
    std::vector<std::string> kept;
    for (const QString& a : arguments) kept.push_back(a.toStdString());
    std::vector<const char*> argv;
    for (const auto& a : kept) argv.push_back(a.c_str());
    AppSurroundings around(argv);
    PortWithoutDevice(around, 3);
    Form f;
    // The form presses its own connect button once: the port or the
    // address is tried alone (here neither opens).
    QTest::qWait(50);
    QStringList listed;
    for (int i = 0; i < f.Connections()->count(); ++i) listed << f.Connections()->itemText(i);
    QCOMPARE(listed, items);
    QCOMPARE(f.Connections()->currentText(), selected);
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);
    QCOMPARE(QString::fromStdString(TargetText(f.session.directTarget())),
             selected == QStringLiteral("3") ? QStringLiteral("COM3") : selected);
  }

  // A serial device server typed as HOST:TCPPORT: connected to alone through
  // ser2net and read as a COM port is, with no port of this machine touched;
  // one nobody listens on says so, naming it, and stays said.
  void aTypedServerAddressConnectsThroughIt() {
    if (FindSer2net().empty()) QSKIP("ser2net is not installed (scripts/install-deps)");
    AppSurroundings around;
    auto com1 = around.StartController(1);
    sim::Options behind;
    behind.name = "BEHIND-NET";
    auto com5 = around.StartController(5, behind);
    Ser2netServer server(around.root(), com5->DevicePath(), "9600n81");
    QVERIFY(server.Ready());
    Form f;
    const QString typed = QString::fromStdString(TargetText(server.Raw()));
    f.Connections()->setEditText(typed);
    f.Press("connectButton");
    QCOMPARE(f.Status(),
             QString::fromStdString(FormatLangText("IDS_MSG_NET_PROBE", {typed.toStdString()})));
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kConnected, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.session.controllerClock().Known(), 10000);
    QCOMPARE(f.session.ControllerName(), QStringLiteral("BEHIND-NET"));
    QCOMPARE(com1->BytesReceived().size(), size_t{0});
    f.Press("connectButton");
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);

    const std::string nobody = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    f.Connections()->setEditText(QString::fromStdString(nobody));
    f.Press("connectButton");
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);
    QCOMPARE(f.Status(), QString::fromStdString(
                             FormatLangText("IDS_MSG_NET_NOT_OPENED", {f.session.portError()})));
    QVERIFY2(f.session.portError().starts_with(nobody + ": "), f.session.portError().c_str());
    QTest::qWait(around.widgetTiming.statusClearMs + 100);
    QVERIFY(!f.Status().isEmpty());
  }

  void aTypedTargetIsListedOnce() {
    AppSurroundings around;
    PortWithoutDevice(around, 4);
    Form f;
    f.Connections()->setEditText(QStringLiteral("COM4"));
    f.Press("connectButton");
    f.Connections()->setEditText(QStringLiteral("com4"));
    f.Press("connectButton");
    QCOMPARE(f.Connections()->count(), 2);
    QCOMPARE(f.Connections()->itemText(1), QStringLiteral("COM4"));
    QVERIFY(!f.controller.link);
  }

  // A typed port is probed alone, however it is spelled; the others are
  // never touched.
  void aTypedPortConnectsToThatPortAlone_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("COM2") << QStringLiteral("COM2");
    QTest::newRow("com2") << QStringLiteral("com2");
    QTest::newRow("2 with blanks") << QStringLiteral(" 2 ");
  }
  void aTypedPortConnectsToThatPortAlone() {
    QFETCH(QString, typed);
    AppSurroundings around;
    auto com1 = around.StartController(1);
    sim::Options second;
    second.name = "SECOND";
    auto com2 = around.StartController(2, second);
    Form f;
    f.Connections()->setEditText(typed);
    f.Press("connectButton");
    QCOMPARE(f.Status(), QString::fromStdString(FormatLangText("IDS_MSG_PORT_PROBE", {2})));
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kConnected, 10000);
    QCOMPARE(f.session.ControllerName(), QStringLiteral("SECOND"));
    QCOMPARE(com1->BytesReceived().size(), size_t{0});
  }

  // A typed port that does not open says so at once, with the system's
  // reason, and stays said; one that opens but gives no answer says so after
  // one probe. Neither goes on to other ports.
  void aTypedPortThatGivesNoControllerSaysWhyAndTriesNoOther() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    sim::Options silent;
    silent.faults.silent = true;
    auto com3 = around.StartController(3, silent);
    PortWithoutDevice(around, 7);
    Form f;
    f.Connections()->setEditText(QStringLiteral("COM7"));
    f.Press("connectButton");
    QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);
    QVERIFY2(f.Status().startsWith(QStringLiteral("COM7 ")) &&
                 f.Status().contains(QStringLiteral(": ")) &&
                 f.Status().size() > QStringLiteral("COM7 could not be opened: ").size(),
             qPrintable(f.Status()));
    QCOMPARE(f.Status(), QString::fromStdString(FormatLangText("IDS_MSG_PORT_NOT_OPENED",
                                                               {7, f.session.portError()})));
    QVERIFY(!f.session.portError().empty());
    QTest::qWait(around.widgetTiming.statusClearMs + 100);
    QVERIFY(!f.Status().isEmpty());  // not cleared like a disconnect

    f.Connections()->setEditText(QStringLiteral("3"));
    f.Press("connectButton");
    QCOMPARE(f.session.state(), ConnectionSession::State::kSearching);
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 3000);
    QCOMPARE(f.Status(), QString::fromStdString(FormatLangText("IDS_MSG_PORT_NO_ANSWER", {3})));
    QCOMPARE(com3->CountReceived(frames::kCmdProbe), size_t{1});
    QCOMPARE(com1->BytesReceived().size(), size_t{0});
  }

  // The search passes over a port another program holds, but says so and
  // names the program; then it finds the controller on the next port.
  void theSearchNamesTheProgramHoldingAPortAndGoesOn() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    auto com2 = around.StartController(2);
    const std::string device = std::filesystem::read_symlink(around.portDir() + "/COM1");
    LockHolder holder(device);
    QTRY_VERIFY(!std::filesystem::is_empty("/proc/" + std::to_string(holder.pid) + "/task"));
    QTest::qWait(200);  // flock has taken the lock and started sleep
    Form f;
    QSignalSpy problems(&f.session, &ConnectionSession::searchProblem);
    f.Press("connectButton");
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kConnected, 10000);
    QCOMPARE(problems.count(), 1);
    const QString text = problems[0][0].toString();
    QVERIFY2(text.startsWith(QStringLiteral("COM1: ")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("held by flock (pid %1)").arg(holder.pid)),
             qPrintable(text));
    QCOMPARE(com1->BytesReceived().size(), size_t{0});
  }

  // The status line says which ports each pass asks, that none answered and
  // when it asks again; once a controller answers, the strip at the bottom
  // says which one, and where, until the connection ends.
  void theSearchSaysWhatItAsksAndTheWindowWhereItConnected() {
    AppSurroundings around;
    around.timing.replyTimeoutMs = 300;
    around.sessionTiming.searchRetryMs = 2000;
    around.Apply();
    SilentPort com1(around.portDir(), 1);
    SilentPort com2(around.portDir(), 2);
    Form f;
    auto* connectedTo = f.Find<QLabel>("connectedTo");
    QVERIFY(connectedTo);
    QCOMPARE(connectedTo->text(), Lang("IDS_MSG_NOT_CONNECTED"));
    f.Press("connectButton");
    QCOMPARE(f.Status(), Lang("IDS_MSG_SEARCH"));
    QTRY_COMPARE(f.Status(),
                 QString::fromStdString(FormatLangText("IDS_MSG_SEARCH_ASKING", {"COM1, COM2"})));
    QTRY_COMPARE(f.Status(),
                 QString::fromStdString(FormatLangText("IDS_MSG_SEARCH_NONE", {"COM1, COM2", 2})));
    QCOMPARE(f.form.statusColour(), qRgb(0, 0, 0));
    auto com3 = around.StartController(3);
    QTRY_COMPARE_WITH_TIMEOUT(
        f.Status(),
        QString::fromStdString(FormatLangText("IDS_MSG_SEARCH_ASKING_AGAIN", {"COM1-COM3", 2})),
        5000);
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kConnected, 5000);
    const std::string device = std::filesystem::read_symlink(around.portDir() + "/COM3");
    const std::string place = "COM3 (" + device.substr(std::string("/dev/").size()) + ")";
    QCOMPARE(connectedTo->text(), QString::fromStdString(FormatLangText(
                                      "IDS_MSG_CONNECTED_TO", {"SCH-CTRL", 2, 0, 0, 1, place})));
    QVERIFY2(connectedTo->text().contains(QString::fromStdString(place)),
             qPrintable(connectedTo->text()));
    f.Press("connectButton");
    QTRY_COMPARE(f.session.state(), ConnectionSession::State::kIdle);
    QCOMPARE(connectedTo->text(), Lang("IDS_MSG_NOT_CONNECTED"));
  }

  // What the status line says for each thing a pass reports; the ports that
  // would not open stand beneath, in red, together.
  void theSearchsLineFollowsItsPasses_data() {
    QTest::addColumn<QStringList>("steps");  // "ask <pass> <ports>", "none <present> <ports>",
                                             // "problems <lines parted by |>"
    // The line: the language text `key` with the port list (if any) and the
    // number (if not -1), then `beneath`.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("beneath");
    QTest::addColumn<bool>("red");
    QTest::newRow("the first pass asks") << QStringList{"ask 1 1,2,5"} << "IDS_MSG_SEARCH_ASKING"
                                         << "COM1, COM2, COM5" << -1 << "" << false;
    QTest::newRow("a later pass asks again")
        << QStringList{"ask 3 1,2,3,4"} << "IDS_MSG_SEARCH_ASKING_AGAIN"
        << "COM1-COM4" << 3 << "" << false;
    QTest::newRow("none answered") << QStringList{"ask 1 2", "none 3 2"} << "IDS_MSG_SEARCH_NONE"
                                   << "COM2" << 2 << "" << false;
    QTest::newRow("no port would open") << QStringList{"none 2 -"} << "IDS_MSG_SEARCH_NONE_OPENED"
                                        << "" << 2 << "" << false;
    QTest::newRow("no port at all") << QStringList{"none 0 -"} << "IDS_MSG_SEARCH_NO_PORT"
                                    << "" << 2 << "" << false;
    QTest::newRow("ports that would not open, beneath")
        << QStringList{"ask 1 3", "problems COM1: no access|COM2: held by minicom (pid 7)"}
        << "IDS_MSG_SEARCH_ASKING"
        << "COM3" << -1 << "\nCOM1: no access\nCOM2: held by minicom (pid 7)" << true;
    QTest::newRow("and gone again")
        << QStringList{"problems COM1: no access", "ask 2 1,3", "problems "}
        << "IDS_MSG_SEARCH_ASKING_AGAIN"
        << "COM1, COM3" << 2 << "" << false;
  }
  void theSearchsLineFollowsItsPasses() {
    QFETCH(QStringList, steps);
    QFETCH(QString, key);
    QFETCH(QString, list);
    QFETCH(int, number);
    QFETCH(QString, beneath);
    QFETCH(bool, red);
    AppSurroundings around;
    around.sessionTiming.searchRetryMs = 2000;
    around.Apply();
    Form f;
    f.Press("connectButton");  // no port: the search waits for its next pass
    QCOMPARE(f.session.state(), ConnectionSession::State::kSearching);
    const auto ports = [](const QString& list) {
      QList<int> numbers;
      if (list != QLatin1String("-"))
        for (const QString& n : list.split(QLatin1Char(','))) numbers << n.toInt();
      return numbers;
    };
    for (const QString& step : steps) {
      const QStringList words = step.split(QLatin1Char(' '));
      if (words[0] == QLatin1String("ask"))
        emit f.session.searchAsking(ports(words[2]), words[1].toInt());
      else if (words[0] == QLatin1String("none"))
        emit f.session.searchUnanswered(ports(words[2]), words[1].toInt(), 1500);
      else
        emit f.session.searchProblem(
            step.mid(words[0].size() + 1).replace(QLatin1Char('|'), QLatin1Char('\n')));
    }
    std::vector<LangArg> args;
    if (!list.isEmpty()) args.emplace_back(list.toStdString());
    if (number >= 0) args.emplace_back(number);
    QCOMPARE(f.Status(), QString::fromStdString(FormatLangText(key.toStdString(), args)) + beneath);
    QCOMPARE(f.form.statusColour(), red ? qRgb(192, 0, 0) : qRgb(0, 0, 0));
  }

  // Ports the user may not open are said together, not one after another.
  void portsThatWouldNotOpenStandTogetherOnTheLine() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    auto com2 = around.StartController(2);
    SilentPort com3(around.portDir(), 3);
    LockHolder holder1(com1->DevicePath());
    LockHolder holder2(com2->DevicePath());
    QTest::qWait(200);  // flock has taken the locks
    Form f;
    f.Press("connectButton");
    QTRY_VERIFY(f.Status().contains(QStringLiteral("COM1: ")) &&
                f.Status().contains(QStringLiteral("COM2: ")));
    QVERIFY2(f.Status().contains(QStringLiteral("(pid %1)").arg(holder1.pid)) &&
                 f.Status().contains(QStringLiteral("(pid %1)").arg(holder2.pid)),
             qPrintable(f.Status()));
    QCOMPARE(f.form.statusColour(), qRgb(192, 0, 0));
    f.Press("connectButton");
  }

  // A message longer than the line is never cut without a sign: the line
  // ends in "…", the tooltip holds the whole message, and the details
  // button (or a click on the line) shows it; several lines share the one.
  void aMessageTooLongForTheLineIsNeverCutSilently_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("shortened");
    QTest::addColumn<QString>("shown");  // for a message that fits
    QTest::newRow("one line that fits")
        << "Asking COM1 for the controller..." << false << "Asking COM1 for the controller...";
    QTest::newRow("two lines that fit on one")
        << "Asking COM3...\nCOM1: no access" << false
        << QString::fromUtf8("Asking COM3... \u00B7 COM1: no access");
    QTest::newRow("one long line") << QString(300, QLatin1Char('x')) << true << QString();
    QString several;
    for (int com = 1; com <= 6; ++com)
      several += QStringLiteral(
                     "\nCOM%1: /dev/ttyUSB%1: Permission denied; the device belongs "
                     "to group dialout, which you are not in")
                     .arg(com);
    QTest::newRow("the problems of six ports")
        << QStringLiteral("Asking COM9 for the controller...") + several << true << QString();
  }
  void aMessageTooLongForTheLineIsNeverCutSilently() {
    QFETCH(QString, message);
    QFETCH(bool, shortened);
    QFETCH(QString, shown);
    AppSurroundings around;
    Form f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    auto* line = f.Find<StatusLine>("statusLine");
    QVERIFY(line);
    QStringList opened;
    line->showDetails = [&opened](const QString& text) { opened << text; };
    f.form.SetStatus(message, qRgb(0, 0, 0));
    QCOMPARE(f.Status(), message);
    auto* details = f.Find<QToolButton>("statusDetailsButton");
    QVERIFY(details);
    QCOMPARE(line->Shortened(), shortened);
    QCOMPARE(details->isVisible(), shortened);
    if (!shortened) {
      QCOMPARE(line->ShownText(), shown);
      QVERIFY(line->toolTip().isEmpty());
      return;
    }
    QVERIFY2(line->ShownText().endsWith(QChar(0x2026)), qPrintable(line->ShownText()));
    QVERIFY(line->ShownText().size() < message.size());
    QCOMPARE(line->toolTip(), message);
    QVERIFY(!details->accessibleName().isEmpty());
    QTest::mouseClick(details, Qt::LeftButton);
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(5, line->height() / 2));
    QCOMPARE(opened, (QStringList{message, message}));
  }

  void connectSearchesReadsEnablesAndRunsTheClock() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Form f;
    f.Press("connectButton");
    QCOMPARE(f.Status(), Lang("IDS_MSG_SEARCH"));
    QVERIFY(!f.Connections()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kConnected, 10000);
    // The status reply enabled the controls and cleared the status line.
    for (const char* name :
         {"exportButton", "importButton", "factoryResetButton", "timeSyncButton"})
      QVERIFY2(f.Enabled(name), name);
    QVERIFY(!f.Find<QWidget>("timeSyncButton")->isHidden());
    QVERIFY(f.Pages()->isEnabled());
    QVERIFY(!f.Connections()->isEnabled());
    QCOMPARE(f.Status(), QString());

    // The button shows the controller's clock as it ticks.
    auto shownClock = [&f] {
      const ControllerClock& c = f.session.controllerClock();
      return QString::fromStdString(
          FormatLangText("IDC_BUTTON_TIMESET", {c.hour, c.minute, c.second}));
    };
    QTRY_VERIFY(f.session.controllerClock().Known());
    QTRY_COMPARE(f.ButtonText("timeSyncButton"), shownClock());
    const QString first = f.ButtonText("timeSyncButton");
    QVERIFY(first != Lang("IDC_BUTTON_TIMESET2"));
    QTRY_VERIFY(f.ButtonText("timeSyncButton") != first);
    QTRY_COMPARE(f.ButtonText("timeSyncButton"), shownClock());
  }

  void theReadProgressShowsOnTheStatusLine() {
    AppSurroundings around;
    Form f;
    emit f.session.entryRead(17);
    QCOMPARE(f.Status(), Lang("IDS_MSG_CONNECT") + QStringLiteral(" [17/40]"));
    QCOMPARE(f.form.statusColour(), qRgb(0, 49, 150));
    emit f.session.entryRead(40);
    QVERIFY(f.Status().endsWith(QStringLiteral("[40/40]")));
  }

  // Language texts are outside input: shown as written, never as markup and
  // never substituted again.
  void languageTextsAreShownAsPlainText() {
    AppSurroundings around;
    const std::string folder = ProgramFolderWith(
        around, {{"Korean", "IDS_MSG_CONNECT=<b>Reading</b> %1 of %2 <a href=\"x\">x</a>\n"}});
    Form f(folder);
    emit f.session.entryRead(17);
    QCOMPARE(f.Status(), QStringLiteral("<b>Reading</b> %1 of %2 <a href=\"x\">x</a> [17/40]"));
    QCOMPARE(f.Find<QLabel>("statusLine")->textFormat(), Qt::PlainText);
    QCOMPARE(f.Find<QLabel>("versionText")->textFormat(), Qt::PlainText);
  }

  void timeSyncAsksWithYesAsTheDefault() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Form f;
    QVERIFY(f.ConnectAndRead());
    f.answer = false;
    f.Press("timeSyncButton");
    QCOMPARE(f.questions, 1);
    QTest::qWait(100);
    QCOMPARE(Commands(*com4, 0x26), size_t{0});

    bool inspected = false;
    f.AnswerTheRealBoxWithEnter([&inspected](QMessageBox* box) {
      inspected = true;
      QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
      QCOMPARE(box->textFormat(), Qt::PlainText);
      QCOMPARE(box->text(), QString::fromStdString(GetLangMessage("IDS_MSGBOX_RTC_TIMESET")));
      QCOMPARE(box->windowTitle(),
               QString::fromStdString(GetLangCaption("IDS_MSGBOX_RTC_TIMESET")));
    });
    f.Press("timeSyncButton");
    QVERIFY(inspected);
    QTRY_COMPARE(Commands(*com4, 0x26), size_t{1});
  }

  void factoryResetAsksWithNoAsTheDefault() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Form f;
    QVERIFY(f.ConnectAndRead());
    bool inspected = false;
    f.AnswerTheRealBoxWithEnter([&inspected](QMessageBox* box) {
      inspected = true;
      QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
      QCOMPARE(box->textFormat(), Qt::PlainText);
    });
    f.Press("factoryResetButton");
    QVERIFY(inspected);
    QTest::qWait(300);
    QCOMPARE(Commands(*com4, 0x10), size_t{0});
    QCOMPARE(f.session.state(), ConnectionSession::State::kConnected);
  }

  void factoryResetOnYesSendsAndDisconnects() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Form f;
    QVERIFY(f.ConnectAndRead());
    f.answer = true;
    f.Press("factoryResetButton");
    QCOMPARE(f.questions, 1);
    QTRY_COMPARE(Commands(*com4, 0x10), size_t{1});
    QTRY_COMPARE(f.session.state(), ConnectionSession::State::kIdle);
    QVERIFY(!f.controller.link);
    QCOMPARE(f.Status(), Lang("IDS_MSG_DISCONNECT"));
    QVERIFY(f.Connections()->isEnabled());
  }

  void connectWhileSearchingStopsTheSearch() {
    AppSurroundings around;
    Form f;
    f.Press("connectButton");
    QCOMPARE(f.session.state(), ConnectionSession::State::kSearching);
    f.Press("connectButton");
    QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);
    QVERIFY(f.Connections()->isEnabled());
    QCOMPARE(f.Status(), QString());
  }

  void disconnectShowsTheMessageForAWhileAndDisablesEverything() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Form f;
    QVERIFY(f.ConnectAndRead());
    f.Press("connectButton");
    // A command still in the link (the clock read) finishes first.
    QTRY_COMPARE(f.session.state(), ConnectionSession::State::kIdle);
    QCOMPARE(f.Status(), Lang("IDS_MSG_DISCONNECT"));
    QCOMPARE(f.form.statusColour(), qRgb(0, 0, 0));
    QVERIFY(!f.Enabled("factoryResetButton"));
    QVERIFY(f.Find<QWidget>("timeSyncButton")->isHidden());
    QVERIFY(f.Connections()->isEnabled());
    QVERIFY(f.form.TimerActive(MainForm::kStatusClearTimer));
    QTRY_COMPARE(f.Status(), QString());
  }

  void losingTheControllerAfterTheSearchDisconnectsVisibly() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Form f;
    QVERIFY(f.ConnectAndRead());
    com4->HangUp();
    f.controller.SendReadEntry(2);
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 3000);
    // Lost, not ended: in red, and it stays.
    const std::string where = "COM4 (" + com4->DevicePath().substr(5) + ")";
    QCOMPARE(f.Status(), QString::fromStdString(FormatLangText("IDS_MSG_PORT_WENT_AWAY", {where})));
    QCOMPARE(f.form.statusColour(), kErrorColour);
    QVERIFY(!f.form.TimerActive(MainForm::kStatusClearTimer));
    QVERIFY(f.Connections()->isEnabled());
    QVERIFY(!f.Enabled("factoryResetButton"));
  }

  void theLanguageChoiceSwitchesTheTextsAndSurvivesARestart() {
    AppSurroundings around;
    const QString english = FileText("English", "IDC_BUTTON_CONNECT");
    const QString korean = FileText("Korean", "IDC_BUTTON_CONNECT");
    QVERIFY(!english.isEmpty());
    QVERIFY(english != korean);
    {
      Form f;
      QCOMPARE(f.ButtonText("connectButton"), korean);
      auto* list = f.Find<QComboBox>("languageList");
      const int index = list->findText(QStringLiteral("English"));
      QVERIFY(index >= 0);
      list->setCurrentIndex(index);
      emit list->activated(index);
      QCOMPARE(f.ButtonText("connectButton"), english);
      QCOMPARE(f.Pages()->tabText(10), FileText("English", "IDD_PAGEUPDATE"));
    }
    Form again;
    QCOMPARE(again.Find<QComboBox>("languageList")->currentText(), QStringLiteral("English"));
    QCOMPARE(again.ButtonText("connectButton"), english);
    std::ifstream in(around.settings());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY(text.find("Language=English") != std::string::npos);
  }

  void withoutTheRememberedLanguageTheListHasNoSelection() {
    AppSurroundings around;
    const std::string folder = ProgramFolderWith(around, {{"Beta", "IDC_BUTTON_CONNECT=b\n"},
                                                          {"alpha", "IDC_BUTTON_CONNECT=a\n"},
                                                          {"gamma", "IDC_BUTTON_CONNECT=c\n"}});
    languageFile.clear();  // as at start-up; earlier tests chose one
    Form f(folder);
    auto* list = f.Find<QComboBox>("languageList");
    QStringList listed;
    for (int i = 0; i < list->count(); ++i) listed << list->itemText(i);
    QCOMPARE(listed, (QStringList{"alpha", "Beta", "gamma"}));
    QCOMPARE(list->currentIndex(), -1);
    QVERIFY(languageFile.empty());
    // No texts applied: the form keeps its built-in ones.
    QCOMPARE(f.ButtonText("connectButton"), QStringLiteral("연결/해제"));
  }

  void allElevenTabsStandWholeInOneRow_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("Korean") << "Korean";
    QTest::newRow("English") << "English";
  }
  void allElevenTabsStandWholeInOneRow() {
    QFETCH(QString, language);
    AppSurroundings around;
    std::ofstream(around.settings())
        << "[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\nLanguage=" << language.toStdString()
        << "\n";
    Form f;
    QCOMPARE(f.Find<QComboBox>("languageList")->currentText(), language);
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    QTabBar* bar = f.Pages()->tabBar();
    QCOMPARE(bar->count(), 11);
    for (QToolButton* arrow : bar->findChildren<QToolButton*>()) QVERIFY(!arrow->isVisible());
    const QFontMetrics metrics(bar->font());
    for (int i = 0; i < bar->count(); ++i) {
      const QRect tab = bar->tabRect(i);
      QVERIFY2(tab.left() >= 0 && tab.right() < bar->width(), qPrintable(bar->tabText(i)));
      QVERIFY2(tab.width() > metrics.horizontalAdvance(bar->tabText(i)),
               qPrintable(bar->tabText(i)));
    }
    QVERIFY(bar->tabRect(10).right() < f.Pages()->width());
  }

  // The export writes what the controller holds as a settings file and says
  // where; a file that cannot be written is a warning, and nothing else.
  void exportWritesTheControllersRecordsAsASettingsFile() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    Form f;
    QVERIFY(f.ConnectAndRead());
    QString suggested;
    QString chosen = QString::fromStdString(around.root() + "/backup");
    f.form.chooseExportFile = [&](const QString& name, const QString& filter) {
      suggested = name;
      return filter == Lang("IDS_FILTER_SETTINGSFILE").section(QLatin1Char('\n'), 0, 0) ? chosen
                                                                                        : QString();
    };
    std::vector<QString> warnings;
    f.form.warn = [&](const QString& text, const QString&) { warnings.push_back(text); };
    f.Press("exportButton");
    QVERIFY(suggested.endsWith(QStringLiteral("/SCH-CTRL.hex")));
    // The extension is added to a name without one.
    std::ifstream file(around.root() + "/backup.hex", std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(file), {}};
    ScheduleTable records;
    for (int k = 0; k < kScheduleCount; ++k) records[k] = com1->Record(k + 1);
    QCOMPARE(written, WriteIntelHex(SettingsImageOf(records)));
    QVERIFY(f.Status().contains(QStringLiteral("/backup.hex")));
    QVERIFY(warnings.empty());

    chosen = QString::fromStdString(around.root() + "/missing/backup.hex");
    f.Press("exportButton");
    QCOMPARE(warnings.size(), size_t{1});
    QVERIFY(!std::filesystem::exists(around.root() + "/missing"));
    // Nothing went to the controller for any of it.
    QCOMPARE(com1->CountReceived(frames::kCmdWriteEntry), size_t{0});
  }

  // While an upload runs only the update page takes input; the completed
  // upload ends the connection and opens the form again.
  void anUploadClosesTheRestOfTheFormUntilItEnds() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    Form f;
    f.form.show();
    QVERIFY(f.ConnectAndRead());
    UpdatePage* page = f.form.updatePage();
    f.Pages()->setCurrentWidget(page);
    page->chooseFile = [](const QString&, const QString&) {
      return QStringLiteral(SCHEDUTIL_SAMPLE_FIRMWARE);
    };
    std::vector<QMessageBox::Icon> boxes;
    page->showMessage = [&boxes](QMessageBox::Icon icon, const QString&, const QString&) {
      boxes.push_back(icon);
    };
    page->askUpgrade = [](const QString&, const QString&) { return true; };
    QTest::mouseClick(page->findChild<QPushButton*>("browseButton"), Qt::LeftButton);
    QTest::mouseClick(page->findChild<QPushButton*>("upgradeButton"), Qt::LeftButton);
    QVERIFY(page->uploading());
    QVERIFY(!f.Pages()->tabBar()->isEnabled());
    for (const char* name : {"connectButton", "languageList", "factoryResetButton",
                             "timeSyncButton", "exportButton", "importButton"})
      QVERIFY2(!f.Enabled(name), name);
    // The update page itself stays live: its monitor and its bar.
    QVERIFY(page->isEnabled());
    QVERIFY(page->findChild<QPushButton*>("clearButton")->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(!boxes.empty(), 20000);
    QCOMPARE(boxes.front(), QMessageBox::Information);
    QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);
    QCOMPARE(com1->FirmwareReceived().size(), size_t{4096});
    // The tabs' own lock is gone; the pages wait for a controller as always.
    QVERIFY(f.Pages()->tabBar()->isEnabledTo(f.Pages()));
    QVERIFY(f.Enabled("connectButton"));
    QVERIFY(f.Enabled("languageList"));
    QVERIFY(f.Connections()->isEnabled());
    QVERIFY(!f.Enabled("factoryResetButton"));  // no controller now
  }

  // The last import's result is no news about an upload: the status line is
  // cleared when one starts.
  void anUploadClearsTheLastImportsResultFromTheStatusLine() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    Form f;
    f.form.show();
    QVERIFY(f.ConnectAndRead());
    ScheduleTable records;
    for (int k = 0; k < kScheduleCount; ++k) records[k] = com1->Record(k + 1);
    records[2].setHour(static_cast<uint8_t>((records[2].hour() + 1) % 24));
    const std::string file = around.root() + "/changed.hex";
    std::ofstream(file, std::ios::binary) << WriteIntelHex(SettingsImageOf(records));
    f.form.chooseImportFile = [&file](const QString&, const QString&) {
      return QString::fromStdString(file);
    };
    f.form.confirmImport = [](const QString&, const QString&, const QStringList&) { return true; };
    f.Press("importButton");
    QTRY_VERIFY_WITH_TIMEOUT(!f.form.importing(), 20000);
    QCOMPARE(f.Status(), QString::fromStdString(FormatLangText("IDS_MSG_IMPORTED", {1, 1})));

    UpdatePage* page = f.form.updatePage();
    f.Pages()->setCurrentWidget(page);
    page->chooseFile = [](const QString&, const QString&) {
      return QStringLiteral(SCHEDUTIL_SAMPLE_FIRMWARE);
    };
    page->showMessage = [](QMessageBox::Icon, const QString&, const QString&) {};
    page->askUpgrade = [](const QString&, const QString&) { return true; };
    QSignalSpy ended(&page->upload(), &FirmwareUpload::ended);
    QTest::mouseClick(page->findChild<QPushButton*>("browseButton"), Qt::LeftButton);
    QCOMPARE(f.Status(), QString::fromStdString(FormatLangText("IDS_MSG_IMPORTED", {1, 1})));
    QTest::mouseClick(page->findChild<QPushButton*>("upgradeButton"), Qt::LeftButton);
    QVERIFY(page->uploading());
    QCOMPARE(f.Status(), QString());
    QVERIFY(ended.wait(20000));
  }

  void cleanup() { QTRY_VERIFY((JoinFinishedWorkers(), LiveWorkerCount() == 0)); }
};

QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
