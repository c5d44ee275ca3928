// SPDX-License-Identifier: MIT
// The connection to the controller, without widgets, and the views' only way
// to it: the port search, the initial read, the controller clock, the
// writes of the panels, factory reset, and the routing of the link's
// notices. It owns the controller protocol and, through it, the link. The
// main form, the pages and the scripted commands are views of it: they call
// its operations and read what it holds as values, and follow its signals.
//
// States:
//   idle      --StartSearch-->              searching (every port at once)
//   idle      --StartDirect(port)-->        searching (that port alone)
//   searching --identification decoded-->   reading   (42 reads queued)
//   reading   --status reply-->             connected
//   connected --user's Disconnect, writes queued--> finishing
//   finishing --the link is quiet-->               idle (user's disconnect)
//   any       --TearDown-->                 idle
// The search runs in passes (port_search.h): each asks every port present
// at once, and the lowest port that answers wins once every port before it
// has answered, failed or run out of time; its open device becomes the
// link's, and its identification is decoded as if the link had received it.
// A pass with no answer is said (searchUnanswered) and the next one starts
// after the search's pause. Stopping the search closes every probe.
// A reply time-out after the search ends the connection (controller lost),
// except for a write under SetWritesChecked. While connected and idle (no
// command queued, no upload, import or wait for the link to be quiet) the
// controller's clock is read every few seconds: a read, never a write, that
// keeps the clock exact and lets the time-out notice a controller that went
// silent while nobody edits. A line that goes away (the
// link's line-gone notice: a vanished device, a server that hung up or
// reset the connection) ends it at once (line gone).
// The user's disconnect first lets the views hand over their pending edits
// (finishing()) and then waits, in `finishing`, until the link has sent every
// queued command and has its answer, so an edit made just before it still
// reaches the controller. A command that goes unanswered ends the wait the
// way any unanswered command ends a connection (controller lost); a second
// Disconnect ends it at once.
// TearDown is the one way a connection ends, whatever ended it (the user's
// disconnect, stopping a search, a reply time-out after the search, factory
// reset): it stops the session's timers, drops the WhenLinkQuiet callbacks,
// releases the link and clears the identification, then says why in
// disconnected().
//
// "Wait until the link is quiet" (nothing queued, nothing in flight) is one
// mechanism, WhenLinkQuiet: the link's engine posts its quiet notice when
// its last job ends, and the session runs the callbacks then.
//
// A port that another program holds is named with its holder. The lock on
// it names the holder at once; when it does not, the walk over every
// process's descriptors runs on HolderNaming's thread, never on this one:
// the search says that port's problem once the walk is done (each such
// problem is walked for once per search, one walk at a time), and a typed
// port that would not open ends its attempt then.
//
// Every notice carries the generation of the port period it came from; one
// from a period that is no longer the link's current one is ignored, so a
// reply decoded for a port that a search step has since closed cannot act
// on the next port.
//
// Threads: everything here runs on the thread that owns the session (the
// user-interface thread); the link's workers reach it only through its
// QtNotifyTarget, the raw writer's thread only through a queued rawWritten,
// and a search pass's worker only through a queued look at its progress. Signals are emitted on
// that thread. The decoder hands back what it decoded, and the session acts on it once the decoding
// is done, so any handler may disconnect; firmwareByte is queued.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "background_writer.h"
#include "controller_clock.h"
#include "controller_protocol.h"
#include "holder_naming.h"
#include "link_target.h"
#include "port_search.h"
#include "qt_notify_target.h"
#include "settings_image.h"

class ConnectionSession : public QObject, public LinkMessageReceiver {
  Q_OBJECT

 public:
  enum class State { kIdle, kSearching, kReading, kConnected, kFinishing };
  Q_ENUM(State)
  enum class EndReason {
    kUserDisconnect,
    kSearchStopped,
    kControllerLost,
    kFactoryReset,
    kPortNotOpened,  // a typed port would not open (portError() says why)
    kNoAnswer,       // nothing answered the probe on a typed port
    kLineGone,       // the device vanished, or the server hung up or reset the connection
  };
  Q_ENUM(EndReason)

  // Session timers, per session (the views keep timers of their own).
  enum Timer { kFactoryResetTimer = 1, kClockTimer, kSearchRetryTimer, kWatchTimer };

  explicit ConnectionSession(QObject* parent = nullptr);
  ~ConnectionSession() override;

  State state() const { return state_; }
  // The controller identified itself (its identification is held).
  bool Identified() const { return protocol_.Identified(); }
  // The name in the identification (up to its first zero byte, at most 20
  // bytes, in the local 8-bit encoding); empty before one.
  QString ControllerName() const;
  // The firmware version in the identification (its bytes 24 to 27).
  std::array<uint8_t, 4> ControllerVersion() const;
  // Entry `entry` (1 to 40) as the controller last reported it, with every
  // write given since; the empty record outside 1 to 40.
  ScheduleRecord Record(int entry) const;
  ScheduleTable Records() const;
  const ControllerClock& controllerClock() const { return controllerClock_; }
  bool TimerActive(int id) const { return notifier_.TimerActive(id); }

  // Idle only: makes a link and starts the search over the COM ports.
  void StartSearch();
  // Idle only: how many ports a pass of the search holds open at once
  // (clamped to 1 .. PortSweep::kMostPortsAtOnce, which is the default). 1
  // asks one port after another.
  void SetSearchPortsAtOnce(int ports);
  // The passes of the current or last search so far.
  int searchPass() const { return searchPass_; }
  // Where the identified controller answered: "COM4 (ttyUSB0)" (the device
  // the port opened, when it is known), or the server, "10.0.0.7:4001";
  // empty before an identification.
  const QString& connectedPlace() const { return connectedPlace_; }
  // Idle only: makes a link, opens COM `port` alone and probes it. When the
  // port does not open, or nothing answers the probe, the connection ends at
  // once (kPortNotOpened, kNoAnswer) instead of trying other ports.
  void StartDirect(int port);
  // The same for any target, a serial device server's included. A network
  // target is opened on a thread of its own, since name resolution and the
  // connect may take seconds: the session stays searching meanwhile, ignores
  // the link until the open is done, and a Disconnect then wakes the connect
  // and ends the attempt as soon as the open returns.
  void StartDirect(const LinkTarget& target);
  // A network target's open is still in progress.
  bool Opening() const { return opener_.joinable(); }
  // The COM port of the current or last StartDirect; 0 after StartSearch
  // and for a network target.
  int directPort() const { return directPort_; }
  // The target of the current or last StartDirect; meaningless after StartSearch.
  const LinkTarget& directTarget() const { return directTarget_; }
  // Why the typed port did not open (the system's words).
  const std::string& portError() const { return portError_; }
  // Send mode's whole connection, idle only: opens `target` alone, writes
  // the run command for `entry` at once (no probe before it, no answer
  // awaited: the frame carries device byte 0) and closes again. On
  // kNotOpened, portError() says why.
  enum class SendResult { kSent, kNotOpened, kNotWritten };
  SendResult SendRunCommandOnce(const LinkTarget& target, uint8_t entry);
  // Any state but idle: ends the connection or the search for `reason`;
  // the user's disconnect of a connection finishes its writes first.
  void Disconnect(EndReason reason);
  // Sends the factory reset; the connection ends one second later.
  void FactoryReset();
  // Sets the controller's clock to this computer's local time.
  void SetClockFromPc();
  // The clock service commands of the update page: the "RTC SET" preset
  // mark, or the clock reset to zero.
  bool RtcPreset(bool presetMark);
  // The controller runs entry `entry` (1 to 40) now.
  bool RunEntry(int entry);
  // Reads entry `entry` again (the import's read-back).
  bool ReadEntry(int entry);
  // Writes `unit` of entry `entry` (1 to 40): the session's copy of the
  // record takes `bytes` (unit.count of them) and the write is queued. False,
  // and nothing changed, without an open link or outside the record.
  bool WriteUnit(int entry, WriteUnit unit, std::span<const uint8_t> bytes);
  // Runs `callback` on this thread once nothing is queued or in flight: at
  // once when the link is quiet already. Dropped, unrun, when the
  // connection ends first.
  void WhenLinkQuiet(std::function<void()> callback);

  // Asks the views to hand their pending edits to the link now (finishing()),
  // as before an upload takes the line.
  void FlushPendingEdits() { emit finishing(); }
  // The entries whose writes were queued but not acknowledged when the last
  // connection ended, ascending; empty when every write was answered.
  const std::vector<int>& unwrittenEntries() const { return unwrittenEntries_; }
  // The target of the connection that ended last: the port the search or
  // StartDirect had open, or the server; and, for a port, the device its
  // entry led to while it was open ("ttyUSB0", "pts/5"), since a device
  // that went away leaves no entry to read.
  const LinkTarget& endedTarget() const { return endedTarget_; }
  // The target open now: the port the search or StartDirect opened, or the
  // server; meaningless while idle.
  LinkTarget CurrentTarget() const;
  const std::string& endedDevice() const { return endedDevice_; }
  // The entries with a write queued now and not yet acknowledged.
  std::vector<int> QueuedWriteEntries() const { return protocol_.QueuedWriteEntries(); }
  // The link is open / still has commands queued or in flight (a command
  // stays queued until its answer came or its wait ran out).
  bool LinkOpen() const;
  bool LinkBusy() const;

  // While an upload runs, the boot loader's single bytes go to firmwareByte
  // instead of the decoder. A byte routed in one run of firmware mode is not
  // handed on once that run has ended.
  void SetFirmwareMode(bool on);
  bool firmwareMode() const { return firmwareMode_; }

  // While an import writes, a write command that goes unanswered ends no
  // connection: its job is dropped and writeUnanswered() tells the import,
  // which stops and reads again what it touched. Any other command that goes
  // unanswered still ends the connection: then the controller is gone.
  void SetWritesChecked(bool on) { writesChecked_ = on; }
  bool writesChecked() const { return writesChecked_; }

  // Raw bytes past the frames and the command queue, for the boot loader.
  // Writes now, on this thread; the bytes the port took, 0 without an open
  // link.
  size_t WriteRaw(std::span<const uint8_t> bytes);
  // Hands a copy to the writer thread, which writes it after `pauseMs` and
  // then tells rawWritten; blocks go out in the order given. False, and
  // nothing written, without an open link.
  bool WriteRawInBackground(std::span<const uint8_t> bytes, unsigned pauseMs);

  void OnLinkMessage(const Message& message) override;
  void OnLinkTimer(int id) override;

  // Test seam: the protocol the session owns, for stimuli no view may give.
  ControllerProtocol& ProtocolForTesting() { return protocol_; }

 signals:
  void stateChanged(ConnectionSession::State state);
  // Pending edits must be handed to the link now, from the handler: the user
  // ends the connection, or an upload is about to take the line.
  void finishing();
  // The controller identified itself: the initial read has been queued.
  void connected();
  // Entry `entry` (1 to 40) was read into the controller's table.
  void entryRead(int entry);
  // The write in flight was acknowledged: its 'H' ended its job. `entry`
  // is the entry the reply names.
  void entryWritten(int entry);
  // The same acknowledgement, told by what it acknowledged: the oldest write
  // still unanswered, `unit` of `entry` carrying `bytes` (writes are
  // answered in the order they were given, one at a time).
  void unitWritten(int entry, ::WriteUnit unit, QByteArray bytes);
  // The controller answered the run command for `entry` (RunEntry).
  void entryRan(int entry);
  // Under SetWritesChecked: a write command went unanswered and was dropped.
  void writeUnanswered();
  // The status reply: the initial read is over, or the status was asked again.
  void statusReady();
  // The controller clock ticked (or stopped, when it is not known).
  void clockChanged();
  void disconnected(ConnectionSession::EndReason reason);
  // A pass of the search asks these ports (ascending) for the controller;
  // again when it asks more of them (more ports than a pass holds at once).
  void searchAsking(const QList<int>& ports, int pass);
  // A pass ended with no answer: the ports it asked, of the `present` ones
  // it found (none asked when none would open). The next pass starts in
  // `nextPassMs`.
  void searchUnanswered(const QList<int>& asked, int present, int nextPassMs);
  // The search's ports that the user may not open, or that another program
  // holds, one line each: "COM<n>: " and what to do. Said when the set
  // changes, empty once none is left; the search goes on.
  void searchProblem(const QString& text);
  // The bytes of one report of data the controller received.
  void reportBytes(const QByteArray& bytes);
  void firmwareByte(quint8 byte);
  // A block of WriteRawInBackground is done: the port took `written` of its
  // `count` bytes.
  void rawWritten(qulonglong written, qulonglong count);

 private:
  bool FromCurrentPeriod(const Message& message) const;
  void OnTimeout(const Message& message);
  void OnLineGone(const Message& message);
  void OnReceived();
  void OnQuiet();
  void Handle(std::vector<DecodedReply> replies);
  void Handle(const DecodedReply& reply);
  // A command went unanswered: the attempt or the connection ends.
  void EndForSilence();
  void StartPass();
  void OnPassProgress(uint64_t run);
  // Hands the winner's device to the link and decodes its identification;
  // false when that fails (the pass then ends as unanswered).
  bool TakeOverWinner(PortSweep::Winner& winner);
  void EndPass();
  void ReportSearchProblems();
  void ShowSearchProblem(const std::string& text);
  // The holder of a busy port is named (`text` explains the failed open).
  void OnHolderNamed(const std::string& text);
  void StartReading();
  void TakeOverClock();
  void TickClock();
  void WatchController();
  void SetState(State state);
  void TearDown(EndReason reason);
  // Adds the entries with writes still queued to unwrittenEntries_.
  void NoteUnwritten();
  // Stops the timers and releases the link; no signal.
  void Release();
  // The open of StartDirect is done (`result` is OpenPort's): probe, or end.
  void FinishOpening(int result);

  ControllerProtocol protocol_;
  QtNotifyTarget notifier_;
  std::vector<std::function<void()>> quietCallbacks_;
  State state_ = State::kIdle;
  ControllerClock controllerClock_;
  bool firmwareMode_ = false;
  bool writesChecked_ = false;
  int directPort_ = 0;
  bool direct_ = false;  // the current or last start was StartDirect
  LinkTarget directTarget_;
  // Runs a network target's OpenPort; the link is its alone until joined.
  std::thread opener_;
  std::optional<EndReason> endWhenOpened_;  // a Disconnect came during the open
  std::string searchProblem_;               // the problems last reported
  // The search's pass in progress, if any; its progress as last looked at,
  // and the ports it has asked.
  std::unique_ptr<PortSweep> sweep_;
  uint64_t sweepRun_ = 0;  // counts the passes made; a look at an older one is stale
  PortSweep::Progress lastProgress_;
  std::vector<int> asked_;
  int searchPass_ = 0;
  int searchPortsAtOnce_ = kSearchPortsAtOnce;
  // A failure of the search itself (a pass whose worker would not start, a
  // winner the link could not take over), said with its ports' problems.
  std::string searchFailure_;
  QString connectedPlace_;
  std::string portError_;
  std::vector<int> unwrittenEntries_;
  LinkTarget endedTarget_;
  std::string openDevice_;  // the device of the port open now, when known
  std::string endedDevice_;
  // The writes and runs given and not yet answered, oldest first.
  struct GivenWrite {
    int entry;
    ::WriteUnit unit;
    QByteArray bytes;
  };
  std::deque<GivenWrite> givenWrites_;
  std::deque<int> givenRuns_;
  HolderNaming holderNaming_;
  // What the naming is for: a search problem (its text as the open gave it,
  // and its port), or the open of StartDirect, which ends when it is named.
  std::string namingProblem_;
  int namingPort_ = 0;
  bool namingDirect_ = false;
  // This search's problems whose holder has been walked for: the text the
  // open gave, and the one with the holder named.
  std::map<std::string, std::string> namedProblems_;
  uint64_t firmwareRun_ = 0;  // counts the runs of firmware mode
  // Made at the first background write of a link period; released with it.
  std::unique_ptr<BackgroundWriter> rawWriter_;
  const MessageId rxData_;
  const MessageId rxTimeout_;
  const MessageId lineGone_;
  const MessageId quiet_;
};
