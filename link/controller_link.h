// The one place that points the controller link at a target with the
// controller's line settings; the window's connection, the search, send mode
// and the headless dialogue all open the link through it.
#pragma once

#include "durno_comm.h"
#include "link_target.h"

// Sets `link` to `target` at 9600 8N1, the controller's only settings.
// Owner thread, while the link is closed; OpenPort follows.
void PrepareControllerLink(CDURNOComm& link, const LinkTarget& target);
