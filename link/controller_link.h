// The controller link: a serial link whose engine paces at 10 ms, which the
// port search may own, and which is always set to the controller's 9600 8N1.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "link_target.h"
#include "serial_link.h"

class ControllerLink : public SerialLink {
 public:
  ControllerLink();
  ~ControllerLink() override;

  std::atomic<int> autoDetecting{0};
  // The search's latest port that would not open for an access problem,
  // "COM<n>: " and the reason (AccessProblemText); empty while there is
  // none. Its port, and the busy device whose holder the open left unnamed
  // (see walkForHolders), if that was the problem. Owner thread.
  std::string accessProblem;
  int accessProblemPort = 0;
  std::optional<BusyDevice> accessProblemHolder;
};

// The one place that points the controller link at a target with the
// controller's line settings; the window's connection, the search and the
// scripted commands all open the link through it.
// Sets `link` to `target` at 9600 8N1, the controller's only settings.
// Owner thread, while the link is closed; OpenPort follows.
void PrepareControllerLink(ControllerLink& link, const LinkTarget& target);
