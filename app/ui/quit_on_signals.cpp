/*
 * Turns SIGINT and SIGTERM into an ordinary quit: the handler writes to a pipe, whose notifier
 * wakes the event loop to call quit there.
 */
#include "quit_on_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {

int wakePipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wakePipe[1], &byte, 1);
}

}  // namespace

void QuitOnSignals(QCoreApplication& application) {
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application] {
    char drain[16];
    // Bytes left unread would fire the notifier again; the non-blocking read ends the loop once
    // the pipe is empty.
    while (read(wakePipe[0], drain, sizeof drain) > 0) {
    }
    application.quit();
  });
  // Handlers go in last, when the pipe exists.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
