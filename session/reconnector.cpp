// SPDX-License-Identifier: MIT
#include "reconnector.h"

#include "session_timing.h"

using Clock = std::chrono::steady_clock;

Reconnector::Reconnector(ConnectionSession& session, QObject* parent)
    : QObject(parent), session_(session) {
  look_.setSingleShot(true);
  connect(&look_, &QTimer::timeout, this, [this] { Look(); });
  connect(&session_, &ConnectionSession::connected, this, [this] { OnConnected(); });
  connect(&session_, &ConnectionSession::statusReady, this, [this] { OnReadDone(); });
  connect(&session_, &ConnectionSession::disconnected, this,
          [this](ConnectionSession::EndReason reason) { OnDisconnected(reason); });
}

int Reconnector::limitSeconds() const {
  return static_cast<int>((SessionTimes().reconnectLimitMs + 999) / 1000);
}

void Reconnector::ExpectRestart() {
  if (session_.Identified()) restartExpected_ = true;
}

void Reconnector::Stop() {
  active_ = false;
  attempting_ = false;
  asking_ = false;
  restartExpected_ = false;
  look_.stop();
}

void Reconnector::OnConnected() {
  const QString name = session_.ControllerName();
  const LinkTarget target = session_.CurrentTarget();
  if (!attempting_) {
    // A connection the user made: this is what a reconnect comes back to.
    lostTarget_ = target;
    identity_ = target.IsNetwork() ? PortIdentity{} : IdentifyPort(target.comPort);
    expectedName_ = name;
    return;
  }
  readDone_ = false;
  if (!target.IsNetwork()) identity_ = IdentifyPort(target.comPort);
  lostTarget_ = target;
  if (name == expectedName_) return;
  // Asked outside the session's signal: the question's own event loop must
  // not run inside it. The read goes on meanwhile; nothing is written.
  asking_ = true;
  QMetaObject::invokeMethod(
      this, [this, name] { AskAboutOther(name); }, Qt::QueuedConnection);
}

void Reconnector::AskAboutOther(const QString& found) {
  if (!asking_) return;  // stopped, or the attempt ended meanwhile
  const bool keep = acceptOther && acceptOther(expectedName_, found);
  if (!asking_) return;
  asking_ = false;
  if (!keep) {
    Stop();
    if (session_.state() != ConnectionSession::State::kIdle)
      session_.Disconnect(ConnectionSession::EndReason::kUserDisconnect);
    emit refusedOther(found);
    return;
  }
  expectedName_ = found;
  if (readDone_) Finish();
}

void Reconnector::OnReadDone() {
  if (!attempting_ || readDone_) return;
  readDone_ = true;
  if (!asking_) Finish();
}

void Reconnector::Finish() {
  const Cause cause = cause_;
  Stop();
  // Queued: the views' own handlers of this status reply run first, and
  // the word "Reconnected" comes after whatever they say about the read.
  QMetaObject::invokeMethod(
      this, [this, cause] { emit reconnected(cause); }, Qt::QueuedConnection);
}

void Reconnector::OnDisconnected(ConnectionSession::EndReason reason) {
  using Reason = ConnectionSession::EndReason;
  if (attempting_) {
    attempting_ = false;
    asking_ = false;
    // Stopped by the user (or refused): nothing more. Anything else: the
    // controller is not back yet.
    if (active_) LookAgainIn(SessionTimes().reconnectPauseMs);
    return;
  }
  if (active_ || lostTarget_ == LinkTarget{}) return;
  if (restartExpected_) {
    restartExpected_ = false;
    Begin(Cause::kRestart, reason);
    return;
  }
  if (automatic_ && (reason == Reason::kLineGone || reason == Reason::kControllerLost))
    Begin(Cause::kLost, reason);
}

void Reconnector::Begin(Cause cause, ConnectionSession::EndReason reason) {
  cause_ = cause;
  active_ = true;
  readDone_ = false;
  const SessionTiming timing = SessionTimes();
  const unsigned pause = cause == Cause::kRestart ? timing.restartPauseMs : 0;
  deadline_ = Clock::now() + std::chrono::milliseconds(pause + timing.reconnectLimitMs);
  emit waiting(cause, reason);
  LookAgainIn(pause);
}

void Reconnector::LookAgainIn(unsigned ms) { look_.start(static_cast<int>(ms)); }

void Reconnector::Look() {
  if (!active_ || attempting_) return;
  if (Clock::now() >= deadline_) {
    const Cause cause = cause_;
    Stop();
    emit gaveUp(cause);
    return;
  }
  // The user started something else meanwhile.
  if (session_.state() != ConnectionSession::State::kIdle) {
    Stop();
    return;
  }
  LinkTarget target = lostTarget_;
  if (!target.IsNetwork()) {
    target.comPort = PortOfIdentityNow(identity_);
    if (target.comPort == 0) {  // not back yet
      LookAgainIn(SessionTimes().reconnectCheckMs);
      return;
    }
  }
  attempting_ = true;
  emit trying(target);
  session_.StartDirect(target);
}
