// SPDX-License-Identifier: MIT
// The link's notifications over Qt's event loop: posted and synchronous
// notices, timers, a target that dies first, and a port closed and reopened
// by the user-interface thread while its receive worker sends thousands of
// synchronous notices.
#include "qt_notify_target.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

#include <unistd.h>

#include "controller_link.h"
#include "loop_thread.h"
#include "pseudo_terminal.h"
#include "worker_reaper.h"

namespace {

// Runs QtNotifyTarget against a live Qt event loop. A Recorder stands as the receiver behind each
// target and keeps what reaches it, while worker threads post or queue notices from outside.
// Nothing is delivered until the test runs the event loop, so each test chooses when the worker is
// served and when it is left waiting. The last test puts a ControllerLink between a pseudo
// terminal and the target, and closes and reopens the port while notices stream in.
class Recorder : public LinkMessageReceiver {
 public:
  void OnLinkMessage(const Message& m) override {
    // Once false it stays false, so one delivery on a wrong thread is still seen after a hundred
    // right ones.
    onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    messages.push_back(m);
    if (onMessage) onMessage(m);
  }
  void OnLinkTimer(int id) override { timers.push_back(id); }
  std::vector<Message> messages;
  std::vector<int> timers;
  bool onGuiThread = true;
  std::function<void(const Message&)> onMessage;
};

}  // namespace

class QtNotifyTargetTest : public QObject {
  Q_OBJECT

 private slots:
  // Both layers are checked: the name must give a stable message id, and the id a stable event
  // type, with different names kept apart in each.
  void sameNameGivesSameEventType() {
    const MessageId a = RegisterMessage("RWM_TEST__A");
    QCOMPARE(RegisterMessage("RWM_TEST__A"), a);
    QVERIFY(RegisterMessage("RWM_TEST__B") != a);
    QCOMPARE(QtNotifyTarget::EventTypeFor(a), QtNotifyTarget::EventTypeFor(a));
    QVERIFY(QtNotifyTarget::EventTypeFor(a) !=
            QtNotifyTarget::EventTypeFor(RegisterMessage("RWM_TEST__B")));
  }

  void postsArriveInOrderOnTheGuiThread() {
    Recorder recorder;
    QtNotifyTarget target(&recorder);
    const MessageId id = RegisterMessage("RWM_TEST__POST");
    std::thread worker([&] {
      for (int i = 0; i < 100; ++i) target.Post(Message{id, static_cast<uintptr_t>(i), -i});
    });
    // Joining does not run the event loop, so the notices are delivered only by the polling that
    // follows.
    worker.join();
    QTRY_COMPARE(recorder.messages.size(), size_t{100});
    for (int i = 0; i < 100; ++i) QCOMPARE(recorder.messages[i].wParam, static_cast<uintptr_t>(i));
    QVERIFY(recorder.onGuiThread);
  }

  void syncNoticeHoldsTheWorkerUntilHandled() {
    Recorder recorder;
    QtNotifyTarget target(&recorder);
    std::atomic<bool> returned{false};
    bool workerWasWaiting = false;
    // Runs while the notice is being handled. If the worker had already got past its wait,
    // returned would be true here.
    recorder.onMessage = [&](const Message&) { workerWasWaiting = !returned.load(); };
    std::thread worker([&] {
      auto call = std::make_shared<SyncCall>(Message{RegisterMessage("RWM_TEST__SYNC"), 1, 2});
      target.QueueSync(call);
      QVERIFY(call->Wait());
      returned = true;
    });
    // Polls instead of joining at once: the join would block the event loop that has to handle the
    // notice, and the worker would never be released.
    QTRY_VERIFY(returned.load());
    worker.join();
    QVERIFY(workerWasWaiting);
    QCOMPARE(recorder.messages.size(), size_t{1});
  }

  void aTargetThatDiesReleasesItsWaitingWorkers() {
    Recorder recorder;
    auto target = std::make_unique<QtNotifyTarget>(&recorder);
    // The worker uses this pointer only before it sets queued, and the target is destroyed only
    // after that. From then on it holds just the shared call, which outlives the target.
    QtNotifyTarget* raw = target.get();
    std::atomic<bool> queued{false};
    std::atomic<int> result{-1};
    std::thread worker([&, raw] {
      auto call = std::make_shared<SyncCall>(Message{RegisterMessage("RWM_TEST__SYNC"), 1, 2});
      raw->QueueSync(call);
      queued = true;
      result = call->Wait() ? 1 : 0;
    });
    // The event loop does not run meanwhile: the notice stays queued.
    while (!queued) QThread::msleep(1);
    target.reset();
    worker.join();
    // Starts at -1, so 0 proves that Wait came back, and came back with false.
    QCOMPARE(result.load(), 0);
    QVERIFY(recorder.messages.empty());
  }

  void timersFireByControlIdUntilKilled() {
    Recorder recorder;
    QtNotifyTarget target(&recorder);
    target.SetTimer(1136, 10);
    target.SetTimer(1012, 15);
    QTRY_VERIFY(std::count(recorder.timers.begin(), recorder.timers.end(), 1136) >= 3);
    QVERIFY(std::count(recorder.timers.begin(), recorder.timers.end(), 1012) >= 1);
    target.KillTimer(1136);
    QVERIFY(!target.TimerActive(1136));
    const auto fired = std::count(recorder.timers.begin(), recorder.timers.end(), 1136);
    // Six periods of the killed 10 ms timer: a tick that still got through would raise the count.
    QTest::qWait(60);
    QCOMPARE(std::count(recorder.timers.begin(), recorder.timers.end(), 1136), fired);
    target.KillTimer(1012);
  }

  void portReopenedUnderAStreamOfSynchronousNotices() {
    TempPortDir dir;
    std::string error;
    auto pty = sim::PseudoTerminal::Open(&error);
    QVERIFY2(pty, error.c_str());
    std::string linkPath;
    QVERIFY(sim::CreatePortLink(dir.path(), 2, pty->SlavePath(), &linkPath, &error));

    // A byte every half millisecond: the receive worker wakes for nearly
    // every pass and sends a synchronous notice each time.
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
      const uint8_t byte = 0x55;
      while (feeding) {
        [[maybe_unused]] ssize_t n = write(pty->MasterFd(), &byte, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });

    ControllerLink link;
    int notices = 0;
    int reopenings = 0;
    Recorder recorder;
    recorder.onMessage = [&](const Message& m) {
      if (m.id != link.rxDataMessage) return;
      ++notices;
      link.TakeReceived();
      // Now and then close the port from inside the notice itself.
      if (notices % 97 == 0) link.ClosePort();
    };
    QtNotifyTarget target(&recorder);
    link.SetTarget(LinkTarget::Serial(2));
    QCOMPARE(link.OpenPort(&target), 1);

    QTimer reopen;
    QObject::connect(&reopen, &QTimer::timeout, [&] {
      // Runs on the event loop's thread, between notices, so a close here meets a worker that may
      // be waiting for its own notice to be handled.
      link.ClosePort();
      if (link.OpenPort(&target) == 1) ++reopenings;
    });
    reopen.start(15);
    QElapsedTimer clock;
    clock.start();
    // A real event loop: QTRY's polling sleeps between passes and would
    // throttle the notices to its own pace.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
      // Ends on success or after a minute; the check after the loop tells which of the two it was.
      if ((notices >= 3000 && reopenings >= 100) || clock.elapsed() > 60000) loop.quit();
    });
    check.start(10);
    loop.exec();
    QVERIFY(notices >= 3000 && reopenings >= 100);
    // The timer goes first, because the polling below runs the event loop and a late tick would
    // open the port again and start another worker. The feeder is joined before the pseudo
    // terminal it writes to goes out of scope.
    reopen.stop();
    link.ClosePort();
    feeding = false;
    feeder.join();
    // The comma expression joins finished workers on every poll before counting; the extra
    // parentheses keep the macro from reading it as two arguments.
    QTRY_VERIFY((JoinFinishedWorkers(), LiveWorkerCount() == 0));
    qInfo("%d synchronous notices and %d reopenings in %lld ms", notices, reopenings,
          static_cast<long long>(clock.elapsed()));
  }
};

QTEST_GUILESS_MAIN(QtNotifyTargetTest)
#include "qt_notify_target_test.moc"
