// SIGINT and SIGTERM end the event loop, so that a program stopped from a
// terminal or by its session still runs its shutdown (the embedded font's
// file is removed there).
#pragma once

class QCoreApplication;

void QuitOnSignals(QCoreApplication& application);
