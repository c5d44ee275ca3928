// The controller link: a serial port whose engine paces at 10 ms and which
// the auto-detection walk may own.
#pragma once

#include <atomic>

#include "serial_port.h"

class CDURNOComm : public CSerialPort {
 public:
  CDURNOComm();
  ~CDURNOComm() override;

  std::atomic<int> autoDetecting{0};
};
