#include "port_search.h"

#include "controller_link.h"
#include "port_enumeration.h"

std::string AccessProblemText(int port, const std::string& reason) {
  return "COM" + std::to_string(port) + ": " + reason;
}

SearchStep AutoDetectStep(ControllerProtocol& controller, bool start) {
  ControllerLink* link = controller.link.get();
  // A retry that fires after a disconnect finds no link and does nothing.
  if (!link) return SearchStep::kInactive;
  if (start)
    link->autoDetecting = 1;
  else if (!link->autoDetecting)
    return SearchStep::kInactive;

  NotifyTarget* target = link->notifyTarget();
  const int port = NextPort(start, nullptr);
  if (port != 0) {
    PrepareControllerLink(*link, LinkTarget::Serial(port));
    if (link->OpenPort(target) == SerialLink::kOpened && controller.SendProbe())
      return SearchStep::kProbing;
    // Passed over, but not silently: the user can mend this one.
    if (link->lastOpenDenied()) {
      link->accessProblem = AccessProblemText(port, link->lastError());
      link->accessProblemPort = port;
      link->accessProblemHolder = link->unnamedHolder();
    }
  }
  // A port that would not open, or none at all: try again shortly.
  return SearchStep::kRetryLater;
}
