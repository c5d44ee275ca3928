// SPDX-License-Identifier: MIT
// SIGINT and SIGTERM (Ctrl+C in the terminal that started the program, the
// session's logout) reach the event loop's thread as a call, so that the
// program stops through its ordinary shutdown: the window closes the way the
// user's close does and the embedded font's file is removed.
#pragma once

#include <functional>

class QCoreApplication;

// Installs the handlers; each signal then calls the handler set last, on
// the application's thread. Until one is set, a signal quits the event loop.
void WatchStopSignals(QCoreApplication& application);
void SetStopSignalHandler(std::function<void(int signalNumber)> handler);
