// SPDX-License-Identifier: MIT
#include "controller_link.h"

// The pace goes in at construction, before PrepareControllerLink supplies a target.
ControllerLink::ControllerLink() { SetPacing(10); }

ControllerLink::~ControllerLink() = default;

void PrepareControllerLink(ControllerLink& link, const LinkTarget& target) {
  link.SetTarget(target);
  // Stop bits 0 means one stop bit and parity 0 means none.
  link.SetLineSettings(LineSettings{9600, 8, 0, 0});
}
