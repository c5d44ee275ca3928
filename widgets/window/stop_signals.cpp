// SPDX-License-Identifier: MIT
#include "stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {

int wakePipe[2] = {-1, -1};
std::function<void(int)> stopHandler;

// Only async-signal-safe work here: the signal's number into the pipe.
void OnSignal(int signalNumber) {
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // The pipe does not block, so when it is full the byte is dropped instead of hanging the
  // interrupted thread.
  [[maybe_unused]] ssize_t n = write(wakePipe[1], &byte, 1);
}

}  // namespace

void WatchStopSignals(QCoreApplication& application) {
  // If no pipe can be made, SIGINT and SIGTERM keep the disposition they had.
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application] {
    unsigned char received[16];
    const ssize_t n = read(wakePipe[0], received, sizeof received);
    // An empty pipe gives -1 and skips the loop; beyond 16 waiting bytes, the rest keep the pipe
    // readable and the notifier fires again.
    for (ssize_t i = 0; i < n; ++i) {
      if (stopHandler)
        stopHandler(received[i]);
      else
        application.quit();
    }
  });
  // Installed last, since OnSignal needs the pipe's write end.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Lets restartable system calls resume after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void SetStopSignalHandler(std::function<void(int signalNumber)> handler) {
  stopHandler = std::move(handler);
}
