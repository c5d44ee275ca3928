// SPDX-License-Identifier: MIT
// A stop signal (SIGTERM at logout, SIGINT from the terminal) closes the
// window the way the user's close does: edits still waiting for their
// half-second delay, and writes in the queue, go to the controller first
// (finish_before_close.h). Open questions and file dialogs are closed
// unanswered. The wait is bounded: the first unanswered write ends it (the
// controller is lost), and so do kStopWaitMs and a second signal. Then the
// program quits, and the entries whose edits the controller did not
// acknowledge are named on standard error.
//
// User-interface thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "connection_session.h"

class QWidget;

class CloseOnStopSignal : public QObject {
 public:
  // Longer than a reply's wait and a queue of writes behind it.
  static constexpr int kStopWaitMs = 8000;

  CloseOnStopSignal(QWidget* window, ConnectionSession& session);

  void Stop(int signalNumber);

  // Where the unwritten edits are said (standard error); tests read them.
  std::function<void(const std::string& text)> report;
  // Ends the program's event loops, nested ones included; tests watch it.
  std::function<void()> quit;

 private:
  void Finish(const std::vector<int>& unwritten);

  QWidget* const window_;
  ConnectionSession& session_;
  QTimer deadline_;
  int signal_ = 0;
  bool stopping_ = false;
  bool finished_ = false;
};

// "#03, #07": entry numbers as the window shows them.
std::string EntryList(const std::vector<int>& entries);
