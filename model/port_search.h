// The walk over the COM ports that finds the controller: open each port in
// ascending order at 9600 8N1, probe it, and let the probe's reply or its
// time-out decide what follows.
//
// Its triggers belong to the window that receives the link's notices:
//   connect             -> CreateLink, then AutoDetectStep(start = true)
//   timer kSearchRetryTimer fires -> kill it, post RWM_SERIALPORT__RXTIMEOUT
//                          (wParam 0, lParam 1) to itself
//   RWM_SERIALPORT__RXTIMEOUT with wParam 0 or the link's port
//                       -> answered = 1, ClosePort, AutoDetectStep(false)
//   identification decoded while not connected
//                       -> connected = 1, autoDetecting = 0: the walk ends
//   disconnect          -> Disconnect, ResetState
// Every step runs on the thread that owns the controller object.
#pragma once

#include <string>

#include "controller_protocol.h"
#include "timer_ids.h"

// 1 when a step was taken, 0 when the walk is not active (no link, or the
// link is no longer searching).
int AutoDetectStep(ControllerProtocol& controller, bool start);

// "COM<n>: " and why it would not open, as the search reports it.
std::string AccessProblemText(int port, const std::string& reason);
