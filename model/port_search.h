// The walk over the COM ports that finds the controller: open each port in
// ascending order at 9600 8N1, probe it, and let the probe's reply or its
// time-out decide what follows.
//
// Its owner (the session) drives it:
//   connect                 -> CreateLink, then AutoDetectStep(start = true)
//   kRetryLater             -> after the search's retry wait, a time-out step
//   the probe's time-out    -> AbandonJob, ClosePort, AutoDetectStep(false)
//   identification decoded  -> connected = 1, autoDetecting = 0: the walk ends
//   disconnect              -> Disconnect, ResetState
// Every step runs on the thread that owns the controller object.
#pragma once

#include <string>

#include "controller_protocol.h"

enum class SearchStep {
  kInactive,    // no link, or the link is no longer searching
  kProbing,     // a port is open and its probe queued
  kRetryLater,  // no port would open (or there is none): step again later
};

SearchStep AutoDetectStep(ControllerProtocol& controller, bool start);

// "COM<n>: " and why it would not open, as the search reports it.
std::string AccessProblemText(int port, const std::string& reason);
