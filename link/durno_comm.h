// The controller link: a serial port whose engine paces at 10 ms and which
// the auto-detection walk may own.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "serial_port.h"

class CDURNOComm : public CSerialPort {
 public:
  CDURNOComm();
  ~CDURNOComm() override;

  std::atomic<int> autoDetecting{0};
  // The search's latest port that would not open for an access problem,
  // "COM<n>: " and the reason (AccessProblemText); empty while there is
  // none. Its port, and the busy device whose holder the open left unnamed
  // (see walkForHolders), if that was the problem. Owner thread.
  std::string accessProblem;
  int accessProblemPort = 0;
  std::optional<BusyDevice> accessProblemHolder;
};
