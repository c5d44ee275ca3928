// SPDX-License-Identifier: MIT
// The controller link: a serial link whose engine paces at 10 ms and which is
// always set to the controller's 9600 8N1.
#pragma once

#include "link_target.h"
#include "serial_link.h"

class ControllerLink : public SerialLink {
 public:
  ControllerLink();
  ~ControllerLink() override;
};

// The one place that points the controller link at a target with the
// controller's line settings; the window's connection, the search and the
// scripted commands all open the link through it.
// Sets `link` to `target` at 9600 8N1, the controller's only settings.
// Owner thread, while the link is closed; OpenPort follows.
void PrepareControllerLink(ControllerLink& link, const LinkTarget& target);
