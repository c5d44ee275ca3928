// SPDX-License-Identifier: MIT
#include "close_on_stop_signal.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

// More would be a dialog that reopens itself; the quit ends it anyway.
constexpr int kModalsClosedAtMost = 8;

// Asks again for the active modal after each close, so nested dialogs go from the innermost
// outwards. The fixed count keeps a dialog that refuses to close from holding up the stop.
void CloseModalWidgets() {
  for (int i = 0; i < kModalsClosedAtMost; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    modal->close();
  }
}

}  // namespace

std::string EntryList(const std::vector<int>& entries) {
  std::string text;
  for (int entry : entries) {
    char number[8];
    std::snprintf(number, sizeof number, "#%02d", entry);
    if (!text.empty()) text += ", ";
    text += number;
  }
  return text;
}

CloseOnStopSignal::CloseOnStopSignal(QWidget* window, ConnectionSession& session)
    : QObject(window), window_(window), session_(session) {
  report = [](const std::string& text) { std::fprintf(stderr, "schedutil: %s\n", text.c_str()); };
  quit = [] { QCoreApplication::exit(0); };
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] { Finish(session_.QueuedWriteEntries()); });
  // An ordinary disconnect must not end the program, hence the test of stopping_.
  connect(&session, &ConnectionSession::disconnected, this, [this] {
    if (stopping_) Finish(session_.unwrittenEntries());
  });
}

void CloseOnStopSignal::Stop(int signalNumber) {
  if (stopping_) {
    Finish(session_.QueuedWriteEntries());
    return;
  }
  // Set before the window is closed: the connection may end inside close(), and the handler of
  // disconnected must then already know of the stop.
  stopping_ = true;
  signal_ = signalNumber;
  CloseModalWidgets();
  // Writes the user's disconnect is already finishing are waited for too.
  if (session_.state() != ConnectionSession::State::kFinishing) window_->close();
  if (session_.state() == ConnectionSession::State::kFinishing) {
    deadline_.start(kStopWaitMs);
    return;
  }
  // Nothing is left to wait for. If the disconnect already reported unwritten entries, finished_
  // makes this call do nothing.
  Finish({});
}

void CloseOnStopSignal::Finish(const std::vector<int>& unwritten) {
  if (finished_) return;
  finished_ = true;
  deadline_.stop();
  if (!unwritten.empty()) {
    // Gives the name without its prefix, "TERM" for SIGTERM, and null for a number it does not
    // know.
    const char* name = sigabbrev_np(signal_);
    report("stopped by " + (name ? "SIG" + std::string(name) : std::string("a signal")) +
           " before the controller acknowledged the edits of " + EntryList(unwritten) +
           "; they may not have been written");
  }
  quit();
}
