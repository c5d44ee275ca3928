// SPDX-License-Identifier: MIT
// The search for the controller over the COM ports. One pass asks every port
// present for the controller's identification at once (port_sweep.h), at its
// 9600 8N1 and its reply time; the lowest port that answers wins as soon as
// every port before it has answered, failed or run out of time, which is
// what a walk over the ports one after another would find.
//
// Its owner (the session) drives the passes, on its own thread:
//   connect                 -> StartSearchPass over PortsToSearch()
//   the pass's progress     -> what the user is shown (AskedPorts, the
//                              ports that would not open)
//   the pass is over        -> the winner's device to the link
//                              (SerialLink::AdoptPort), or, with no winner,
//                              the next pass after a pause
//   disconnect              -> the pass destroyed: every probe closes
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "port_sweep.h"

// How many ports a pass asks at once unless told otherwise: every candidate,
// up to the sweep's limit.
inline constexpr int kSearchPortsAtOnce = PortSweep::kMostPortsAtOnce;

// Starts one pass over `ports` (ascending), at most `portsAtOnce` of them
// open at a time; `changed` runs on the pass's worker (see PortSweep::Start).
// Null when its worker cannot be started.
std::unique_ptr<PortSweep> StartSearchPass(const std::vector<int>& ports, int portsAtOnce,
                                           std::function<void()> changed);

// The ports a pass has asked so far, in order.
std::vector<int> AskedPorts(const PortSweep::Progress& progress);

// "COM<n>: " and why it would not open, as the search reports it.
std::string AccessProblemText(int port, const std::string& reason);

// Ports as messages list them: "COM1, COM3, COM4" with runs of three or more
// as "COM5-COM9". The numbers must be ascending.
std::string PortListText(const std::vector<int>& ports);
