// SPDX-License-Identifier: MIT
// A window that closes only after the connection has handed its pending
// edits to the controller: a close while connected is the user's
// disconnect, which finishes the queued writes first (connection_session.h),
// and the window closes when the connection has ended. If a write goes
// unanswered, the window stays open and shows the lost controller. A second
// close while the writes finish closes at once.
#pragma once

#include "connection_session.h"

class QWidget;

void FinishWritesBeforeClose(QWidget* window, ConnectionSession& session);
