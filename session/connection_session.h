// The connection to the controller, without widgets: the port search, the
// initial read, the controller clock, factory reset, and the routing of the
// link's notices. The main form and the pages are views of it: they call its
// operations on a user's action and follow its signals.
//
// States:
//   idle      --StartSearch-->              searching
//   idle      --StartDirect(port)-->        searching (that port alone)
//   searching --identification decoded-->   reading   (42 reads queued)
//   reading   --status reply-->             connected
//   connected --user's Disconnect, writes queued--> finishing
//   finishing --every queued command answered-->   idle (user's disconnect)
//   any       --TearDown-->                 idle
// A reply time-out after the search ends the connection (controller lost),
// except for a write under SetWritesChecked. A line that goes away (the
// link's line-gone notice: a vanished device, a server that hung up or
// reset the connection) ends it at once (line gone); during the search the
// next port is tried.
// The user's disconnect first lets the views hand over their pending edits
// (finishing()) and then waits, in `finishing`, until the link has sent every
// queued command and has its answer, so an edit made just before it still
// reaches the controller. A command that goes unanswered ends the wait the
// way any unanswered command ends a connection (controller lost); a second
// Disconnect ends it at once.
// TearDown is the one way a connection ends, whatever ended it (the user's
// disconnect, stopping a search, a reply time-out after the search, factory
// reset): it stops timers 1033, 1034 and 1136, releases the link and clears
// the identification, then says why in disconnected().
//
// A port that another program holds is named with its holder. The lock on
// it names the holder at once; when it does not, the walk over every
// process's descriptors runs on HolderNaming's thread, never on this one:
// the search says that port's problem once the walk is done (each such
// problem is walked for once per search), and a typed port that would not
// open ends its attempt then.
//
// Every notice carries the generation of the port period it came from; one
// from a period that is no longer the link's current one is ignored, so a
// reply decoded for a port that a search step has since closed cannot act
// on the next port.
//
// Threads: everything here runs on the thread that owns the session (the
// user-interface thread); the link's workers reach it only through its
// QtNotifyTarget, and the raw writer's thread only through a queued
// rawWritten. Signals are emitted on that thread. reportBytes and
// firmwareByte are queued, so their handlers never run inside the decoder
// and may disconnect.
#pragma once

#include <QByteArray>
#include <QString>
#include <QObject>

#include <cstdint>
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
#include "qt_notify_target.h"

class ConnectionSession : public QObject, public LinkMessageReceiver, public ReceivedDataSink {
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

  explicit ConnectionSession(ControllerProtocol& controller, QObject* parent = nullptr);
  ~ConnectionSession() override;

  State state() const { return state_; }
  ControllerProtocol& controller() const { return controller_; }
  // The controller identified itself (its identification is held).
  bool Identified() const { return controller_.Identified(); }
  // The name in the identification (up to its first zero byte, at most 20
  // bytes, in the local 8-bit encoding); empty before one.
  QString ControllerName() const;
  const ControllerClock& controllerClock() const { return controllerClock_; }
  bool TimerActive(int id) const { return notifier_.TimerActive(id); }

  // Idle only: makes a link and starts the search over the COM ports.
  void StartSearch();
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
  // Any state but idle: ends the connection or the search for `reason`;
  // the user's disconnect of a connection finishes its writes first.
  void Disconnect(EndReason reason);
  // Sends the factory reset; the connection ends one second later.
  void FactoryReset();
  // Sets the controller's clock to this computer's local time.
  void SetClockFromPc();

  // Asks the views to hand their pending edits to the link now (finishing()),
  // as before an upload takes the line.
  void FlushPendingEdits() { emit finishing(); }
  // The entries whose writes were queued but not acknowledged when the last
  // connection ended, ascending; empty when every write was answered.
  const std::vector<int>& unwrittenEntries() const { return unwrittenEntries_; }
  // The entries with a write queued now and not yet acknowledged.
  std::vector<int> QueuedWriteEntries() const { return controller_.QueuedWriteEntries(); }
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
  void ShowReceivedData(const uint8_t* data, size_t length) override;

 signals:
  void stateChanged(ConnectionSession::State state);
  // Pending edits must be handed to the link now, from the handler: the user
  // ends the connection, or an upload is about to take the line.
  void finishing();
  // The controller identified itself: the initial read has been queued.
  void connected();
  // Entry `entry` (1 to 40) was read into the controller's table.
  void entryRead(int entry);
  // A write command was acknowledged (its 'H' reply came).
  void entryWritten();
  // Under SetWritesChecked: a write command went unanswered and was dropped.
  void writeUnanswered();
  // The status reply: the initial read is over, or the status was asked again.
  void statusReady();
  // The controller clock ticked (or stopped, when it is not known).
  void clockChanged();
  void disconnected(ConnectionSession::EndReason reason);
  // The search passed over a port the user may not open, or one another
  // program holds: "COM<n>: " and what to do. Once per new problem; the
  // search goes on.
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
  void OnDecoded(const Message& message);
  void StepSearch();
  void ReportSearchProblem();
  void ShowSearchProblem(const std::string& text);
  // The holder of a busy port is named (`text` explains the failed open).
  void OnHolderNamed(const std::string& text);
  void FinishWhenSent();
  void StartReading();
  void TakeOverClock();
  void TickClock();
  void SetState(State state);
  void TearDown(EndReason reason);
  // Adds the entries with writes still queued to unwrittenEntries_.
  void NoteUnwritten();
  // Stops the timers and releases the link; no signal.
  void Release();
  // The open of StartDirect is done (`result` is OpenPort's): probe, or end.
  void FinishOpening(int result);

  ControllerProtocol& controller_;
  QtNotifyTarget notifier_;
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
  std::string searchProblem_;  // the last one reported
  std::string portError_;
  std::vector<int> unwrittenEntries_;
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
  const MessageId decoded_;
};
