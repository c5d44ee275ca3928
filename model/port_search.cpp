#include "port_search.h"

#include "controller_link.h"
#include "link_timing.h"
#include "port_enumeration.h"

std::string AccessProblemText(int port, const std::string& reason) {
  return "COM" + std::to_string(port) + ": " + reason;
}

int AutoDetectStep(ControllerProtocol& controller, bool start) {
  ControllerLink* link = controller.link.get();
  // A retry that fires after a disconnect finds no link and does nothing.
  if (!link) return 0;
  if (start)
    link->autoDetecting = 1;
  else if (!link->autoDetecting)
    return 0;

  NotifyTarget* target = link->notifyWindow.load();
  const int port = NextPort(start, nullptr);
  if (port != 0) {
    PrepareControllerLink(*link, LinkTarget::Serial(port));
    if (link->OpenPort(target) == SerialLink::kOpened && controller.SendProbe()) return 1;
    // Passed over, but not silently: the user can mend this one.
    if (link->lastOpenDenied()) {
      link->accessProblem = AccessProblemText(port, link->lastError());
      link->accessProblemPort = port;
      link->accessProblemHolder = link->unnamedHolder();
    }
  }
  // A port that would not open, or none at all: try again shortly.
  if (target) target->SetTimer(kSearchRetryTimer, Timing().searchRetryMs);
  return 1;
}
