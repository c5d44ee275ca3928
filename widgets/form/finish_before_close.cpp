// SPDX-License-Identifier: MIT
#include "finish_before_close.h"

#include <QCloseEvent>
#include <QWidget>

namespace {

// Filters the window's close event and holds it back while the session still has writes to finish.
// The held close is repeated from the disconnected signal, and by then the session is no longer
// connected, so the filter lets it through.
class CloseAfterWrites : public QObject {
 public:
  CloseAfterWrites(QWidget* window, ConnectionSession& session)
      : QObject(window), window_(window), session_(session) {
    window->installEventFilter(this);
    connect(&session, &ConnectionSession::disconnected, this,
            [this](ConnectionSession::EndReason reason) {
              if (!closeWaiting_) return;
              closeWaiting_ = false;
              // A write that went unanswered keeps the window open: the user
              // sees that the controller was lost, and what it did not get.
              if (reason == ConnectionSession::EndReason::kUserDisconnect) window_->close();
            });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Close) return false;
    if (session_.state() != ConnectionSession::State::kConnected) return false;
    session_.Disconnect(ConnectionSession::EndReason::kUserDisconnect);
    // With nothing to finish the session has already ended, and this same close goes ahead.
    if (session_.state() != ConnectionSession::State::kFinishing) return false;
    // Set only after Disconnect, so a disconnected signal sent during that call does not close the
    // window a second time from within.
    closeWaiting_ = true;
    event->ignore();
    return true;
  }

 private:
  QWidget* const window_;
  ConnectionSession& session_;
  bool closeWaiting_ = false;
};

}  // namespace

void FinishWritesBeforeClose(QWidget* window, ConnectionSession& session) {
  // The window is the parent and deletes the filter with itself.
  new CloseAfterWrites(window, session);
}
