// SPDX-License-Identifier: MIT
// SIGTERM and SIGINT close the window the way the user's close does, in the
// real signal path: pending edits are written first, the wait is bounded, and
// what the controller did not acknowledge is named.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <csignal>

#include "app_surroundings.h"
#include "close_on_stop_signal.h"
#include "controller_sim.h"
#include "embedded_font.h"
#include "entry_panel.h"
#include "entry_writes.h"
#include "finish_before_close.h"
#include "form_driver.h"
#include "frames.h"
#include "interface_font.h"
#include "number_spin_box.h"
#include "silent_port.h"
#include "stop_signals.h"
#include "worker_reaper.h"

namespace {

// The form closed on stop signals, with what it reports and whether it quit.
struct StoppableForm : Form {
  StoppableForm() {
    FinishWritesBeforeClose(&form, session);
    stop = new CloseOnStopSignal(&form, session);
    stop->report = [this](const std::string& text) { reports.push_back(text); };
    stop->quit = [this] { ++quits; };
    SetStopSignalHandler([this](int signalNumber) { stop->Stop(signalNumber); });
    form.show();
  }
  ~StoppableForm() { SetStopSignalHandler(nullptr); }
  bool Connect() {
    Press("connectButton");
    return QTest::qWaitFor(
        [this] { return session.state() == ConnectionSession::State::kConnected; }, 10000);
  }
  template <class T>
  T* Control(int entry, const char* name) {
    return form.schedulePage((entry - 1) / 4)->panel((entry - 1) % 4)->findChild<T*>(name);
  }

  CloseOnStopSignal* stop = nullptr;
  std::vector<std::string> reports;
  int quits = 0;
};

void Silence(sim::ControllerSim& controller) {
  sim::Faults silent;
  silent.silent = true;
  controller.SetFaults(silent);
}

}  // namespace

class StopSignalTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    InstallEmbeddedFonts();
    QFont face(QString::fromStdString(EmbeddedFaceName()));
    face.setPointSize(kUiFontPoints);
    QApplication::setFont(face);
    WatchStopSignals(*QCoreApplication::instance());
  }
  void cleanupTestCase() { RemoveEmbeddedFonts(); }

  // A click's queued write and a step still in its half-second delay both
  // reach the controller before the program quits.
  void pendingEditsAreWrittenBeforeTheProgramQuits_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int{SIGTERM};
    QTest::newRow("SIGINT") << int{SIGINT};
  }
  void pendingEditsAreWrittenBeforeTheProgramQuits() {
    QFETCH(int, signalNumber);
    AppSurroundings around;
    auto com1 = around.StartController(1);
    StoppableForm f;
    QVERIFY(f.Connect());
    QTest::mouseClick(f.Control<QCheckBox>(2, "rs485Box"), Qt::LeftButton);
    f.Control<NumberSpinBox>(3, "replyTime")->stepBy(1);
    raise(signalNumber);
    QTRY_COMPARE_WITH_TIMEOUT(f.quits, 1, 5000);
    QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);
    const std::vector<EntryWrite> writes = EntryWrites(*com1);
    QCOMPARE(writes.size(), size_t{2});
    QCOMPARE(writes[0].entry, 2);
    QCOMPARE(writes[1].entry, 3);
    QCOMPARE(writes[1].bytes, std::vector<uint8_t>{11});  // 1.1 s, sent once
    QVERIFY(f.reports.empty());
    QVERIFY(!f.form.isVisible());
  }

  // A controller that stopped answering ends the wait at its first
  // unanswered write, and the entries it did not acknowledge are named.
  void editsTheControllerDidNotAcknowledgeAreNamed() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    StoppableForm f;
    QVERIFY(f.Connect());
    Silence(*com1);
    QTest::mouseClick(f.Control<QCheckBox>(5, "rs485Box"), Qt::LeftButton);
    f.Control<NumberSpinBox>(7, "replyTime")->stepBy(1);
    raise(SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(f.quits, 1, 5000);
    QCOMPARE(f.reports.size(), size_t{1});
    QCOMPARE(f.reports[0], std::string("stopped by SIGTERM before the controller acknowledged the "
                                       "edits of #05, #07; they may not have been written"));
  }

  // A second signal does not wait for the reply time-out.
  void aSecondSignalQuitsAtOnce() {
    AppSurroundings around;
    around.timing.replyTimeoutMs = 60000;
    around.Apply();
    auto com1 = around.StartController(1);
    StoppableForm f;
    QVERIFY(f.Connect());
    Silence(*com1);
    QTest::mouseClick(f.Control<QCheckBox>(5, "rs485Box"), Qt::LeftButton);
    raise(SIGTERM);
    QTRY_COMPARE(f.session.state(), ConnectionSession::State::kFinishing);
    QCOMPARE(f.quits, 0);
    raise(SIGINT);
    QTRY_COMPARE_WITH_TIMEOUT(f.quits, 1, 2000);
    QCOMPARE(f.reports.size(), size_t{1});
    QVERIFY(f.reports[0].find("#05") != std::string::npos);
  }

  // An open question is closed unanswered: its No stands.
  void anOpenQuestionIsClosedUnanswered() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    StoppableForm f;
    QVERIFY(f.Connect());
    f.form.askYesNo = [&f](const QString& text, const QString& caption,
                           QMessageBox::StandardButton defaultButton) {
      QTimer::singleShot(0, [] { raise(SIGTERM); });
      return AskQuestion(&f.form, text, caption, defaultButton);
    };
    f.Press("factoryResetButton");
    QTRY_COMPARE_WITH_TIMEOUT(f.quits, 1, 5000);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(com1->CountReceived(frames::kCmdFactoryReset), size_t{0});
  }

  // A search whose probes all wait for their replies does not hold the
  // program: the signal quits at once, and the session's end closes every
  // probe.
  void aSearchInProgressEndsWithTheProgram() {
    AppSurroundings around;
    around.timing.replyTimeoutMs = 60000;
    around.Apply();
    std::vector<std::unique_ptr<SilentPort>> ports;
    for (int com = 1; com <= 4; ++com)
      ports.push_back(std::make_unique<SilentPort>(around.portDir(), com));
    const auto allOpen = [&ports] {
      return std::all_of(ports.begin(), ports.end(), [](const auto& port) {
        return DescriptorsOpenOn(port->DevicePath()) == 1;
      });
    };
    QElapsedTimer ending;
    {
      StoppableForm f;
      f.Press("connectButton");
      QTRY_VERIFY(allOpen());
      raise(SIGTERM);
      QTRY_COMPARE_WITH_TIMEOUT(f.quits, 1, 5000);
      ending.start();
    }
    // Only a hang fails this: closing the probes takes milliseconds.
    QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
    for (const auto& port : ports) {
      QVERIFY(port->ClosedAfterUse());
      QCOMPARE(DescriptorsOpenOn(port->DevicePath()), 0);
    }
  }

  void cleanup() { QTRY_VERIFY((JoinFinishedWorkers(), LiveWorkerCount() == 0)); }
};

QTEST_MAIN(StopSignalTest)
#include "stop_signal_test.moc"
