#include "controller_link.h"

ControllerLink::ControllerLink() { pacingMs = 10; }

ControllerLink::~ControllerLink() = default;

void PrepareControllerLink(ControllerLink& link, const LinkTarget& target) {
  link.SetTarget(target);
  link.baudRate = 9600;
  link.byteSize = 8;
  link.parity = 0;
  link.stopBits = 0;
}
