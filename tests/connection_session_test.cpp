// SPDX-License-Identifier: MIT
// The connection without any window, against the controller simulator: the
// search and the initial read, the one teardown every ending takes, notices
// from port periods that are gone, a reply read late, reports, the firmware
// route and the controller clock.
#include "connection_session.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app_surroundings.h"
#include "controller_sim.h"
#include "descriptor_crowd.h"
#include "frames.h"
#include "lock_holder.h"
#include "ser2net_server.h"
#include "silent_port.h"
#include "worker_reaper.h"

namespace {

using Session = ConnectionSession;
using State = ConnectionSession::State;
using EndReason = ConnectionSession::EndReason;

// A session with every signal recorded.
struct Rig {
  Rig()
      : states(&session, &ConnectionSession::stateChanged),
        connected(&session, &ConnectionSession::connected),
        entries(&session, &ConnectionSession::entryRead),
        statusReady(&session, &ConnectionSession::statusReady),
        clockChanged(&session, &ConnectionSession::clockChanged),
        disconnected(&session, &ConnectionSession::disconnected),
        reports(&session, &ConnectionSession::reportBytes),
        firmwareBytes(&session, &ConnectionSession::firmwareByte) {}

  // Searches and waits until the initial read is over and the clock runs.
  bool ConnectAndRead() {
    session.StartSearch();
    return QTest::qWaitFor([this] { return session.controllerClock().Known(); }, 10000);
  }
  std::vector<State> StatesSeen() const {
    std::vector<State> seen;
    for (const auto& arguments : states) seen.push_back(arguments.at(0).value<State>());
    return seen;
  }
  EndReason LastEnd() const { return disconnected.last().at(0).value<EndReason>(); }
  bool AnyConnectionTimer() const {
    return session.TimerActive(Session::kFactoryResetTimer) ||
           session.TimerActive(Session::kClockTimer) ||
           session.TimerActive(Session::kSearchRetryTimer);
  }
  // A reply with `payload` as if the open port had received it now: queued
  // and announced under the receive lock, so the port's own worker waits.
  void Receive(uint8_t code, const std::vector<uint8_t>& payload) {
    ControllerLink& link = *controller.link;
    std::vector<uint8_t> frame(payload.size() + frames::kOverhead);
    frames::BuildFrame(frame.data(), controller.DeviceByte(), code, payload.data(), payload.size());
    link.DrainReceived([&] {
      link.QueueReceivedForTesting(frame.data(), frame.size());
      session.OnLinkMessage(
          Message{RegisterMessage(kRxDataName), static_cast<uintptr_t>(link.PortNumber()),
                  static_cast<intptr_t>(link.ReceivedLength()), link.generation()});
    });
  }

  ConnectionSession session;
  ControllerProtocol& controller = session.ProtocolForTesting();
  QSignalSpy states, connected, entries, statusReady, clockChanged, disconnected, reports,
      firmwareBytes;
};

size_t Commands(const sim::ControllerSim& s, uint8_t code) { return s.CountReceived(code); }

// A loopback server whose queue of connections waiting to be accepted is
// full: a further connect stays unanswered until it gives up.
struct FullListener {
  FullListener() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 0) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    // The one connection the queue holds, never accepted.
    queued = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(queued, reinterpret_cast<sockaddr*>(&address), length) != 0) return;
    port = ntohs(address.sin_port);
  }
  ~FullListener() {
    if (queued >= 0) close(queued);
    if (listener >= 0) close(listener);
  }
  int listener = -1;
  int queued = -1;
  uint16_t port = 0;
};

// The longest time this thread went without running its event loop, as a
// timer firing every 5 ms sees it.
class EventLoopGaps {
 public:
  EventLoopGaps() {
    sinceLast_.start();
    QObject::connect(&timer_, &QTimer::timeout,
                     [this] { longest_ = std::max(longest_, sinceLast_.restart()); });
    timer_.start(5);
  }
  qint64 LongestMs() const { return longest_; }

 private:
  QTimer timer_;
  QElapsedTimer sinceLast_;
  qint64 longest_ = 0;
};

}  // namespace

class ConnectionSessionTest : public QObject {
  Q_OBJECT

 private slots:
  void searchFindsTheControllerBehindASilentPortAndReadsIt() {
    AppSurroundings around;
    sim::Options silent;
    silent.faults.silent = true;
    auto com3 = around.StartController(3, silent);
    auto com4 = around.StartController(4);
    Rig rig;
    rig.session.StartSearch();
    QCOMPARE(rig.session.state(), State::kSearching);
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kConnected, 10000);
    QTRY_VERIFY(rig.session.controllerClock().Known());

    QCOMPARE(rig.StatesSeen(),
             (std::vector<State>{State::kSearching, State::kReading, State::kConnected}));
    QCOMPARE(rig.connected.count(), 1);
    QCOMPARE(rig.controller.link->PortNumber(), 4);
    QCOMPARE(Commands(*com3, 0x20), size_t{1});
    QCOMPARE(rig.entries.count(), 40);
    for (int k = 0; k < 40; ++k) QCOMPARE(rig.entries.at(k).at(0).toInt(), k + 1);
    QCOMPARE(rig.statusReady.count(), 1);
    QVERIFY(rig.session.Identified());
    // After the identification, exactly 42 jobs in this order.
    std::vector<uint8_t> order;
    for (const auto& frame : com4->Log())
      if (!frame.fromController && frame.note.empty()) order.push_back(frame.bytes[3]);
    std::vector<uint8_t> expected{0x20};
    expected.insert(expected.end(), 40, 0x2A);
    expected.push_back(0x2C);
    expected.push_back(0x27);
    QCOMPARE(order, expected);
    // The clock reply started the tick.
    QVERIFY(rig.session.TimerActive(Session::kClockTimer));
    QTRY_VERIFY(rig.clockChanged.count() >= 2);

    // A second identification starts nothing new.
    std::vector<uint8_t> ident(frames::kIdentLength - frames::kOverhead, 0);
    rig.Receive(0x40, ident);
    QTest::qWait(200);
    QCOMPARE(Commands(*com4, 0x2A), size_t{40});
    QCOMPARE(rig.connected.count(), 1);
  }

  // The search asks every port at once: the controller behind three silent
  // ports is probed as soon as the first of them, not after their reply
  // times, and found; where it answered is kept.
  void theSearchAsksEveryPortAtOnce() {
    AppSurroundings around;
    around.timing.replyTimeoutMs = 1500;
    around.Apply();
    sim::Options silent;
    silent.faults.silent = true;
    std::vector<std::unique_ptr<sim::ControllerSim>> silentPorts;
    for (int com = 1; com <= 3; ++com) silentPorts.push_back(around.StartController(com, silent));
    auto com4 = around.StartController(4);
    Rig rig;
    rig.session.StartSearch();
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kConnected, 20000);
    QCOMPARE(rig.controller.link->PortNumber(), 4);
    const auto probeTime = [](const sim::ControllerSim& s) {
      for (const auto& frame : s.Log())
        if (!frame.fromController && frame.note.empty() && frame.bytes.size() > 3 &&
            frame.bytes[3] == frames::kCmdProbe)
          return frame.time;
      return std::chrono::steady_clock::time_point::max();
    };
    for (const auto& port : silentPorts) QCOMPARE(Commands(*port, frames::kCmdProbe), size_t{1});
    QCOMPARE(Commands(*com4, frames::kCmdProbe), size_t{1});
    // COM4's probe went out while COM1's reply time still ran.
    const auto lead = probeTime(*com4) - probeTime(*silentPorts[0]);
    QVERIFY2(lead < std::chrono::milliseconds(around.timing.replyTimeoutMs),
             qPrintable(QString::number(
                 std::chrono::duration_cast<std::chrono::milliseconds>(lead).count())));
    const std::string device = std::filesystem::read_symlink(around.portDir() + "/COM4");
    QCOMPARE(rig.session.connectedPlace(),
             QStringLiteral("COM4 (%1)").arg(QString::fromStdString(device.substr(5))));
  }

  // What the search says it does: the ports each pass asks, and, when none
  // answered, which were asked and when it asks again; then it goes on.
  void theSearchSaysWhichPortsItAsksAndWhenNoneAnswered() {
    AppSurroundings around;
    around.timing.replyTimeoutMs = 200;
    around.sessionTiming.searchRetryMs = 300;
    around.Apply();
    SilentPort com2(around.portDir(), 2);
    SilentPort com5(around.portDir(), 5);
    Rig rig;
    QSignalSpy asking(&rig.session, &ConnectionSession::searchAsking);
    QSignalSpy unanswered(&rig.session, &ConnectionSession::searchUnanswered);
    rig.session.StartSearch();
    QTRY_COMPARE_WITH_TIMEOUT(asking.count(), 2, 5000);
    QCOMPARE(asking[0][0].value<QList<int>>(), (QList<int>{2, 5}));
    QCOMPARE(asking[0][1].toInt(), 1);
    QCOMPARE(asking[1][1].toInt(), 2);
    QCOMPARE(unanswered.count(), 1);
    QCOMPARE(unanswered[0][0].value<QList<int>>(), (QList<int>{2, 5}));
    QCOMPARE(unanswered[0][1].toInt(), 2);
    QCOMPARE(unanswered[0][2].toInt(), 300);
    QCOMPARE(rig.session.state(), State::kSearching);
    // The controller comes: the next pass finds it.
    auto com3 = around.StartController(3);
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kConnected, 10000);
    QCOMPARE(asking.last()[0].value<QList<int>>(), (QList<int>{2, 3, 5}));
    // With no port at all a pass asks nothing and says so.
    rig.session.Disconnect(EndReason::kUserDisconnect);
    QTRY_COMPARE(rig.session.state(), State::kIdle);
    com3.reset();
    std::filesystem::remove(around.portDir() + "/COM2");
    std::filesystem::remove(around.portDir() + "/COM5");
    unanswered.clear();
    rig.session.StartSearch();
    QTRY_COMPARE(unanswered.count(), 1);
    QVERIFY(unanswered[0][0].value<QList<int>>().isEmpty());
    QCOMPARE(unanswered[0][1].toInt(), 0);
    rig.session.Disconnect(EndReason::kSearchStopped);
  }

  // Ports the user may not open are said together, in one message, not one
  // after another.
  void portsThatWouldNotOpenAreSaidTogether() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    auto com2 = around.StartController(2);
    auto com3 = around.StartController(3);
    LockHolder holder1(com1->DevicePath());
    LockHolder holder2(com2->DevicePath());
    QTest::qWait(200);  // flock has taken the locks
    Rig rig;
    QSignalSpy problems(&rig.session, &ConnectionSession::searchProblem);
    rig.session.StartSearch();
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kConnected, 10000);
    QCOMPARE(rig.controller.link->PortNumber(), 3);
    QCOMPARE(problems.count(), 1);
    const QStringList lines = problems[0][0].toString().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("COM1: ")) &&
                 lines[0].contains(QStringLiteral("(pid %1)").arg(holder1.pid)),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("COM2: ")) &&
                 lines[1].contains(QStringLiteral("(pid %1)").arg(holder2.pid)),
             qPrintable(lines[1]));
  }

  // Stopping a search while every probe waits for its reply ends it at
  // once: no probe, descriptor or thread is left.
  void aStoppedSearchClosesEveryProbeAtOnce() {
    AppSurroundings around;
    around.timing.replyTimeoutMs = 60'000;
    around.Apply();
    std::vector<std::unique_ptr<SilentPort>> ports;
    QList<int> numbers;
    for (int com = 1; com <= 8; ++com) {
      ports.push_back(std::make_unique<SilentPort>(around.portDir(), com));
      numbers << com;
    }
    Rig rig;
    QSignalSpy asking(&rig.session, &ConnectionSession::searchAsking);
    rig.session.StartSearch();
    QTRY_VERIFY(!asking.isEmpty() && asking.last()[0].value<QList<int>>() == numbers);
    QElapsedTimer stopping;
    stopping.start();
    rig.session.Disconnect(EndReason::kSearchStopped);
    // Only a hang fails this: the stop needs milliseconds.
    QVERIFY2(stopping.elapsed() < 5000, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(rig.session.state(), State::kIdle);
    QCOMPARE(rig.LastEnd(), EndReason::kSearchStopped);
    QCOMPARE(LiveWorkerCount(), 0);
    for (const auto& port : ports) {
      QVERIFY(port->ClosedAfterUse());
      QCOMPARE(DescriptorsOpenOn(port->DevicePath()), 0);
    }
  }

  // Every way a connection ends takes the one teardown: timers stopped, link
  // released, identification cleared, the reason told once.
  void everyEndingTakesTheOneTeardown_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<EndReason>("reason");
    QTest::newRow("the user disconnects") << "user" << EndReason::kUserDisconnect;
    QTest::newRow("a search is stopped") << "stop search" << EndReason::kSearchStopped;
    QTest::newRow("the controller goes silent") << "silent" << EndReason::kControllerLost;
    QTest::newRow("the controller is unplugged") << "unplugged" << EndReason::kLineGone;
    QTest::newRow("a factory reset") << "factory reset" << EndReason::kFactoryReset;
  }
  void everyEndingTakesTheOneTeardown() {
    QFETCH(QString, ending);
    QFETCH(EndReason, reason);
    AppSurroundings around;
    Rig rig;
    std::unique_ptr<sim::ControllerSim> com4;
    if (ending == "stop search") {
      // No port at all: the search waits on its retry timer.
      rig.session.StartSearch();
      QTRY_VERIFY(rig.session.TimerActive(Session::kSearchRetryTimer));
      rig.session.Disconnect(EndReason::kSearchStopped);
    } else {
      com4 = around.StartController(4);
      QVERIFY(rig.ConnectAndRead());
      QVERIFY(rig.session.TimerActive(Session::kClockTimer));
      if (ending == "user") {
        rig.session.Disconnect(EndReason::kUserDisconnect);
      } else if (ending == "silent" || ending == "unplugged") {
        if (ending == "silent") {
          sim::Faults silent;
          silent.silent = true;
          com4->SetFaults(silent);
        } else {
          com4->HangUp();
        }
        rig.controller.SendReadEntry(1);
      } else {
        rig.session.FactoryReset();
        QVERIFY(rig.session.TimerActive(Session::kFactoryResetTimer));
        QTRY_COMPARE(Commands(*com4, 0x10), size_t{1});
      }
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kIdle, 5000);
    QCOMPARE(rig.disconnected.count(), 1);
    QCOMPARE(rig.LastEnd(), reason);
    QVERIFY(!rig.AnyConnectionTimer());
    QVERIFY(!rig.controller.link);
    QVERIFY(!rig.session.Identified());
    QVERIFY(!rig.controller.connected);
  }

  // A line that goes away needs no reply to run out: with every reply
  // time-out far off, a connection with nothing in flight ends at once as
  // line gone, and a search goes on to the next port at once.
  void aLineThatGoesAwayIsKnownWithoutWaitingForAReply_data() {
    QTest::addColumn<bool>("searching");
    QTest::newRow("connected, nothing in flight") << false;
    QTest::newRow("searching: the next port") << true;
  }
  void aLineThatGoesAwayIsKnownWithoutWaitingForAReply() {
    QFETCH(bool, searching);
    AppSurroundings around;
    around.timing.replyTimeoutMs = 30'000;
    around.Apply();
    Rig rig;
    std::unique_ptr<sim::ControllerSim> com4, com5;
    if (searching) {
      // COM4 hangs up in place of its first answer; COM5 is the controller.
      sim::Options vanishing;
      vanishing.faults.hangUpAfter = 0;
      com4 = around.StartController(4, vanishing);
      com5 = around.StartController(5);
      rig.session.StartSearch();
      QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kReading, 5000);
      QCOMPARE(Commands(*com4, 0x20), size_t{1});
      QCOMPARE(Commands(*com5, 0x20), size_t{1});
      QCOMPARE(rig.disconnected.count(), 0);
      return;
    }
    com4 = around.StartController(4);
    QVERIFY(rig.ConnectAndRead());
    QTRY_VERIFY(!rig.session.LinkBusy());
    com4->HangUp();
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kIdle, 5000);
    QCOMPARE(rig.disconnected.count(), 1);
    QCOMPARE(rig.LastEnd(), EndReason::kLineGone);
    QVERIFY(!rig.controller.link);
  }

  void aStoppedSearchLeavesNoRetryToCloseTheNextOne() {
    AppSurroundings around;
    around.sessionTiming.searchRetryMs = 300;
    around.timing.replyTimeoutMs = 2000;
    around.Apply();
    Rig rig;
    rig.session.StartSearch();  // no port yet: the retry is armed for 300 ms
    QVERIFY(rig.session.TimerActive(Session::kSearchRetryTimer));
    rig.session.Disconnect(EndReason::kSearchStopped);
    // The controller appears; it answers slowly, so its probe is still in
    // flight when a stale retry would fire.
    sim::Options slow;
    slow.faults.replyDelayMs = 500;
    auto com4 = around.StartController(4, slow);
    rig.session.StartSearch();
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kReading, 5000);
    com4->SetFaults(sim::Faults{});
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kConnected, 10000);
    QCOMPARE(Commands(*com4, 0x20), size_t{1});
  }

  void theUsersDisconnectWinsOverAPendingFactoryReset() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Rig rig;
    QVERIFY(rig.ConnectAndRead());
    rig.session.FactoryReset();
    QTRY_COMPARE(Commands(*com4, 0x10), size_t{1});
    rig.session.Disconnect(EndReason::kUserDisconnect);
    // Well past the factory reset's own disconnect: nobody searches, nobody
    // reads the controller again.
    QTest::qWait(static_cast<int>(around.sessionTiming.resetDisconnectMs) * 3);
    QCOMPARE(rig.session.state(), State::kIdle);
    QCOMPARE(rig.disconnected.count(), 1);
    QCOMPARE(rig.LastEnd(), EndReason::kUserDisconnect);
    QCOMPARE(Commands(*com4, 0x20), size_t{1});
    QCOMPARE(Commands(*com4, 0x2A), size_t{40});
  }

  // A search step closes one port and opens the next: what the closed one
  // still had on its way must not act on the new one.
  // The user's disconnect lets queued writes reach the controller first; a
  // second disconnect does not wait.
  void theUsersDisconnectFinishesTheQueuedWritesFirst() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    Rig rig;
    QVERIFY(rig.ConnectAndRead());
    QSignalSpy finishing(&rig.session, &ConnectionSession::finishing);
    for (int entry = 1; entry <= 3; ++entry) {
      rig.controller.schedules[entry - 1].bytes[kOffsetWeekdays] = 0x7F;
      QCOMPARE(rig.controller.SendWriteEntry(entry, 0, 1), 1);
    }
    rig.session.Disconnect(EndReason::kUserDisconnect);
    QCOMPARE(finishing.count(), 1);
    QCOMPARE(rig.session.state(), State::kFinishing);
    QTRY_COMPARE(rig.session.state(), State::kIdle);
    QCOMPARE(rig.LastEnd(), EndReason::kUserDisconnect);
    QCOMPARE(Commands(*com1, frames::kCmdWriteEntry), size_t{3});
    for (int entry = 1; entry <= 3; ++entry) QCOMPARE(com1->Record(entry).bytes[0], uint8_t{0x7F});
    QVERIFY(!rig.AnyConnectionTimer());

    // Pressed again while finishing: at once.
    rig.session.StartSearch();
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kConnected, 10000);
    for (int entry = 1; entry <= 3; ++entry)
      QCOMPARE(rig.controller.SendWriteEntry(entry, 0, 1), 1);
    rig.session.Disconnect(EndReason::kUserDisconnect);
    QCOMPARE(rig.session.state(), State::kFinishing);
    rig.session.Disconnect(EndReason::kUserDisconnect);
    QCOMPARE(rig.session.state(), State::kIdle);
    QVERIFY(!rig.controller.link);
  }

  // A notice that was on its way when its port period ended must not act on
  // the next connection: neither a time-out (which would end it) nor bytes.
  void noticesFromAClosedPortPeriodAreIgnored() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Rig rig;
    QVERIFY(rig.ConnectAndRead());
    const uint64_t firstPeriod = rig.controller.link->generation();
    QVERIFY(firstPeriod != 0);
    rig.session.Disconnect(EndReason::kUserDisconnect);
    QTRY_COMPARE(rig.session.state(), State::kIdle);
    rig.session.StartSearch();
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kConnected, 10000);
    QVERIFY(rig.controller.link->generation() != firstPeriod);

    rig.session.OnLinkMessage(Message{RegisterMessage(kRxTimeoutName), 4, 0x4A, firstPeriod});
    rig.session.OnLinkMessage(Message{RegisterMessage(kRxDataName), 4, 0, firstPeriod});
    rig.session.OnLinkMessage(Message{RegisterMessage(kLineGoneName), 4, 0, firstPeriod});
    QTest::qWait(100);
    QCOMPARE(rig.session.state(), State::kConnected);
    QCOMPARE(rig.disconnected.count(), 1);
    QVERIFY(rig.controller.link->IsOpen());
  }

  // The reply arrives in time, but this thread is busy across the deadline:
  // the time-out notice is handled first, and must give way to the reply.
  void aReplyThatCameInTimeWinsOverALateHandledTimeout() {
    AppSurroundings around;
    around.timing.replyTimeoutMs = 400;
    around.Apply();
    auto com4 = around.StartController(4);
    Rig rig;
    QVERIFY(rig.ConnectAndRead());
    sim::Faults slow;
    slow.replyDelayMs = 250;
    com4->SetFaults(slow);
    const int readsBefore = rig.entries.count();
    rig.controller.SendReadEntry(7);
    // Busy from before the reply until well after the deadline.
    QThread::msleep(700);
    QTRY_COMPARE(rig.entries.count(), readsBefore + 1);
    QTest::qWait(100);
    QCOMPARE(rig.session.state(), State::kConnected);
    QCOMPARE(rig.disconnected.count(), 0);
    QCOMPARE(Commands(*com4, 0x2A), size_t{41});
  }

  void reportsArriveAsCopiesAHandlerMayDisconnectOn() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Rig rig;
    QVERIFY(rig.ConnectAndRead());
    connect(&rig.session, &ConnectionSession::reportBytes, &rig.session,
            [&rig] { rig.session.Disconnect(EndReason::kUserDisconnect); });
    com4->SendReport({'H', 'i', 0x00, 0xFF});
    QTRY_COMPARE(rig.reports.count(), 1);
    QCOMPARE(rig.reports.at(0).at(0).toByteArray(), QByteArray("Hi\x00\xFF", 4));
    // A command still in the link finishes first.
    QTRY_COMPARE(rig.session.state(), State::kIdle);
  }

  void inFirmwareModeASingleByteIsHandedOnAndAClumpDropped() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Rig rig;
    QVERIFY(rig.ConnectAndRead());
    rig.session.SetFirmwareMode(true);
    ControllerLink& link = *rig.controller.link;
    const Message received{RegisterMessage(kRxDataName), 4, 1, link.generation()};
    const uint8_t one = 0x14;
    link.QueueReceivedForTesting(&one, 1);
    rig.session.OnLinkMessage(received);
    const uint8_t two[2] = {0x14, 0x10};
    link.QueueReceivedForTesting(two, 2);
    rig.session.OnLinkMessage(received);
    QTRY_COMPARE(rig.firmwareBytes.count(), 1);
    QCOMPARE(rig.firmwareBytes.at(0).at(0).value<quint8>(), quint8{0x14});
    QCOMPARE(link.ReceivedLength(), size_t{0});
    QTest::qWait(50);
    QCOMPARE(rig.firmwareBytes.count(), 1);
  }

  // A byte taken in one run of firmware mode and handled after it ended is
  // no answer to anything: not to a new run either.
  void aByteRoutedBeforeFirmwareModeEndedIsNotHandedOn() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Rig rig;
    QVERIFY(rig.ConnectAndRead());
    ControllerLink& link = *rig.controller.link;
    const Message received{RegisterMessage(kRxDataName), 4, 1, link.generation()};
    const uint8_t answer = 0x11;
    for (bool restarted : {false, true}) {
      rig.session.SetFirmwareMode(true);
      link.QueueReceivedForTesting(&answer, 1);
      rig.session.OnLinkMessage(received);
      rig.session.SetFirmwareMode(false);
      if (restarted) rig.session.SetFirmwareMode(true);
      QTest::qWait(50);
      QCOMPARE(rig.firmwareBytes.count(), 0);
    }
    // Within one run it is handed on.
    link.QueueReceivedForTesting(&answer, 1);
    rig.session.OnLinkMessage(received);
    QTRY_COMPARE(rig.firmwareBytes.count(), 1);
    rig.session.SetFirmwareMode(false);
  }

  void rawWritesGoOutPastTheFramesAndReportHowTheyWent() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Rig rig;
    const uint8_t entry[4] = {0xFE, 0xC0, 0x40, 0xFD};
    QCOMPARE(rig.session.WriteRaw(entry), size_t{0});  // no link yet
    QVERIFY(!rig.session.WriteRawInBackground(entry, 1));
    QVERIFY(rig.ConnectAndRead());
    QSignalSpy written(&rig.session, &ConnectionSession::rawWritten);
    QCOMPARE(rig.session.WriteRaw(entry), size_t{4});
    QTRY_VERIFY(com4->InBootLoader());
    const uint8_t block[5] = {0x00, 0x03, 0x41, 0x42, 0x43};
    QVERIFY(rig.session.WriteRawInBackground(block, 1));
    QVERIFY(written.wait(5000));
    QCOMPARE(written.at(0).at(0).toULongLong(), 5ULL);
    QCOMPARE(written.at(0).at(1).toULongLong(), 5ULL);
    QTRY_COMPARE(com4->FirmwareReceived(), (std::vector<uint8_t>{0x00, 0x03, 0x41, 0x42, 0x43}));
  }

  void theClockTicksThroughTheCalendar() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Rig rig;
    QVERIFY(rig.ConnectAndRead());
    rig.Receive('G', {23, 12, 31, 1, 23, 59, 59});
    QTRY_COMPARE(rig.session.controllerClock().year, uint16_t{2024});
    QCOMPARE(rig.session.controllerClock().month, uint16_t{1});
    QCOMPARE(rig.session.controllerClock().day, uint16_t{1});

    const int changes = rig.clockChanged.count();
    rig.Receive('F', {24, 0, 5, 1, 10, 0, 0});
    QTRY_VERIFY(!rig.session.TimerActive(Session::kClockTimer));
    QVERIFY(!rig.session.controllerClock().Known());
    QCOMPARE(rig.clockChanged.count(), changes + 1);
  }

  void anUnconvertibleClockIsSetFromThePcEveryTick() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    Rig rig;
    QVERIFY(rig.ConnectAndRead());
    sim::Faults slow;
    slow.replyDelayMs = 300;
    com4->SetFaults(slow);
    rig.Receive('G', {24, 5, 17, 6, 24, 0, 0});
    // Ticks every 50 ms; the first answer takes 300 ms: several set-clock
    // commands are queued before a valid clock comes back.
    QTRY_VERIFY_WITH_TIMEOUT(Commands(*com4, 0x26) >= 3, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.controllerClock().hour < 24, 5000);
  }

  // A serial device server typed or given as the target: opened alone, read
  // as a COM port is; one nobody runs ends at once, named in the error.
  void aNetworkTargetIsOpenedAloneAndReadOrNamedWhenItDoesNotOpen() {
    if (FindSer2net().empty()) QSKIP("ser2net is not installed (scripts/install-deps)");
    AppSurroundings around;
    auto com5 = around.StartController(5);
    Ser2netServer server(around.root(), com5->DevicePath(), "9600n81");
    QVERIFY(server.Ready());
    {
      Rig rig;
      rig.session.StartDirect(server.Rfc2217());
      QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kConnected, 10000);
      QTRY_VERIFY_WITH_TIMEOUT(rig.session.controllerClock().Known(), 10000);
      QCOMPARE(rig.entries.size(), static_cast<qsizetype>(kScheduleCount));
      QCOMPARE(rig.session.directPort(), 0);
      QVERIFY(rig.session.directTarget() == server.Rfc2217());
      rig.session.Disconnect(EndReason::kUserDisconnect);
      QTRY_COMPARE(rig.session.state(), State::kIdle);
    }
    Rig rig;
    const LinkTarget nobody{0, "127.0.0.1", FreeLoopbackPort(), false};
    rig.session.StartDirect(nobody);
    // The open runs beside this thread; its end comes through the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kIdle, 10000);
    QCOMPARE(rig.LastEnd(), EndReason::kPortNotOpened);
    QVERIFY2(rig.session.portError().find(TargetText(nobody)) != std::string::npos,
             rig.session.portError().c_str());
  }

  // Opening a network target never holds this thread: a connect that the
  // server does not take (its queue is full) leaves the session searching,
  // and stopping it, or destroying the session, ends the attempt long before
  // the connect would give up by itself.
  void aNetworkOpenRunsBesideTheEventLoopAndEndsWhenStopped() {
    AppSurroundings around;
    LinkTiming patient = around.timing;
    patient.connectTimeoutMs = 60000;
    SetTiming(patient);
    FullListener server;
    QVERIFY(server.port != 0);
    const LinkTarget stalled{0, "127.0.0.1", server.port, false};
    {
      Rig rig;
      rig.session.StartDirect(stalled);
      QCOMPARE(rig.session.state(), State::kSearching);
      QTest::qWait(300);
      QVERIFY(rig.session.Opening());  // still connecting, and this thread ran on
      rig.session.Disconnect(EndReason::kSearchStopped);
      QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kIdle, 10000);
      QCOMPARE(rig.LastEnd(), EndReason::kSearchStopped);
      QVERIFY(!rig.controller.link);
    }
    QElapsedTimer destroying;
    {
      Rig rig;
      rig.session.StartDirect(stalled);
      QTest::qWait(100);
      QVERIFY(rig.session.Opening());
      destroying.start();
    }
    // Far below the minute the connect would have waited.
    QVERIFY2(destroying.elapsed() < 20000, qPrintable(QString::number(destroying.elapsed())));
  }

  // A port held by a process whose lock names nobody alive (its taker has
  // gone) is named by a walk over every process's descriptors. That walk
  // never runs on this thread: with a crowd of descriptors it runs out of its
  // 200 ms and says so, without one the keeper is named; either way the
  // search says it once and this thread keeps running its events.
  void aBusyPortsHolderIsWalkedForBesideTheEventLoop_data() {
    QTest::addColumn<int>("crowd");  // processes of 10,000 descriptors each
    QTest::addColumn<bool>("search");
    QTest::newRow("search, few descriptors") << 0 << true;
    QTest::newRow("search, 30 x 10,000 descriptors") << 30 << true;
    QTest::newRow("typed port, few descriptors") << 0 << false;
    QTest::newRow("typed port, 30 x 10,000 descriptors") << 30 << false;
  }
  void aBusyPortsHolderIsWalkedForBesideTheEventLoop() {
    QFETCH(int, crowd);
    QFETCH(bool, search);
    AppSurroundings around;
    // Without a crowd of its own, time for a walk past whatever else this
    // machine runs.
    if (crowd == 0) {
      around.timing.holderWalkMs = 20000;
      around.Apply();
    }
    auto com1 = around.StartController(1);
    QVERIFY(com1);
    const std::string device = std::filesystem::read_symlink(around.portDir() + "/COM1");
    // The crowd first: the walk goes by process number and meets it before the keeper.
    DescriptorCrowd descriptors(crowd, 10000);
    QVERIFY(crowd == 0 || descriptors.Ready());
    OrphanedLock orphan(device, "keeper");
    QVERIFY(orphan.keeper > 0);
    const std::string named =
        crowd == 0 ? "; held by keeper (pid " + std::to_string(orphan.keeper) + ")"
                   : "; another program holds it; it could not be named within 200 ms";
    Rig rig;
    QSignalSpy problems(&rig.session, &ConnectionSession::searchProblem);
    EventLoopGaps gaps;
    // The walk of 30 x 10,000 descriptors takes seconds; 1 s catches it
    // here. The timer must fire once more to see a gap that has just ended.
    auto checkGaps = [&gaps] {
      QTest::qWait(20);
      return gaps.LongestMs() < 1000;
    };
    if (search) {
      rig.session.StartSearch();
      QTRY_COMPARE_WITH_TIMEOUT(problems.count(), 1, 10000);
      // More passes over the port: the problem is walked for and said once.
      QTest::qWait(10 * static_cast<int>(around.sessionTiming.searchRetryMs));
      QVERIFY2(checkGaps(), qPrintable(QString::number(gaps.LongestMs())));
      QCOMPARE(problems.count(), 1);
      const std::string text = problems[0][0].toString().toStdString();
      QVERIFY2(text.starts_with("COM1: ") && text.ends_with(named), text.c_str());
      rig.session.Disconnect(EndReason::kSearchStopped);
    } else {
      rig.session.StartDirect(1);
      QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), State::kIdle, 10000);
      QVERIFY2(checkGaps(), qPrintable(QString::number(gaps.LongestMs())));
      QCOMPARE(rig.LastEnd(), EndReason::kPortNotOpened);
      QVERIFY2(rig.session.portError().ends_with(named), rig.session.portError().c_str());
      QCOMPARE(problems.count(), 0);
    }
  }

  void cleanup() { QTRY_VERIFY((JoinFinishedWorkers(), LiveWorkerCount() == 0)); }
};

QTEST_GUILESS_MAIN(ConnectionSessionTest)
#include "connection_session_test.moc"
