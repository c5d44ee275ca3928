// SPDX-License-Identifier: MIT
// Connecting again by itself, once a connection was lost or the controller
// restarts into new firmware.
//
// It follows a ConnectionSession and remembers, for each connection, where
// the controller answered (the port's identity, port_identity.h, so a
// replugged adapter is found under a new number; or the server) and the
// controller's name. When that connection ends:
//   lost      (the line went away, or the controller stopped answering) and
//             SetAutomatic(true): it waits for the port to be there again,
//             looking every reconnectCheckMs, or tries the server;
//   restart   (ExpectRestart was called first, after a completed firmware
//             upload): whatever SetAutomatic says, it leaves the controller
//             alone for restartPauseMs, then does the same.
// Each attempt is the session's StartDirect on the port found, reading the
// controller as any connection does; one that finds no controller is tried
// again after reconnectPauseMs. An attempt that finds a controller of
// another name keeps it only when acceptOther says so (asked once its read
// is under way, never inside the session's signal); refused, the attempt is
// ended and reconnecting stops (refusedOther). It gives up after
// reconnectLimitMs (gaveUp). Only the user's action stops it otherwise
// (Stop), and it never writes anything.
//
// Its slots on the session run before those of any view connected after it
// is made, so a view that asks Active() inside the session's disconnected()
// hears about this end already.
//
// User-interface thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

#include "connection_session.h"
#include "port_identity.h"

class Reconnector : public QObject {
  Q_OBJECT

 public:
  enum class Cause { kLost, kRestart };
  Q_ENUM(Cause)

  explicit Reconnector(ConnectionSession& session, QObject* parent = nullptr);

  void SetAutomatic(bool on) { automatic_ = on; }
  bool automatic() const { return automatic_; }
  // The controller is about to restart: the end of the current connection,
  // whatever ends it, starts the wait for it.
  void ExpectRestart();
  // Waiting or trying; true from the end that started it until reconnected,
  // refused, given up or stopped.
  bool Active() const { return active_; }
  Cause cause() const { return cause_; }
  // An attempt is open on the session now (the session is not idle for it).
  bool Attempting() const { return attempting_; }
  // What it follows: the server, or the port the controller answered on.
  const LinkTarget& lostTarget() const { return lostTarget_; }
  const QString& expectedName() const { return expectedName_; }
  int limitSeconds() const;
  // The user acts: no further attempt. One open now is left to the caller.
  void Stop();

  // Whether to keep a controller named `found` where `expected` answered
  // before; refused when unset.
  std::function<bool(const QString& expected, const QString& found)> acceptOther;

 signals:
  // Waiting started, after the end for `reason` (the view says what is
  // lost and what happens next).
  void waiting(Reconnector::Cause cause, ConnectionSession::EndReason reason);
  // An attempt starts on `target`.
  void trying(const LinkTarget& target);
  // The controller answered again and its read is done.
  void reconnected(Reconnector::Cause cause);
  void gaveUp(Reconnector::Cause cause);
  // A controller named `found` answered and was not kept.
  void refusedOther(const QString& found);

 private:
  void OnConnected();
  void OnReadDone();
  void OnDisconnected(ConnectionSession::EndReason reason);
  void Begin(Cause cause, ConnectionSession::EndReason reason);
  void Look();
  void AskAboutOther(const QString& found);
  void Finish();
  void LookAgainIn(unsigned ms);

  ConnectionSession& session_;
  QTimer look_;
  bool automatic_ = false;
  bool restartExpected_ = false;
  bool active_ = false;
  bool attempting_ = false;
  bool asking_ = false;    // the question about another controller is open
  bool readDone_ = false;  // the attempt's read ended (statusReady)
  Cause cause_ = Cause::kLost;
  // Of the last connection that a user made or this kept.
  LinkTarget lostTarget_;
  PortIdentity identity_;
  QString expectedName_;
  std::chrono::steady_clock::time_point deadline_;
};
