/*
 * Fixes the engine's pace at 10 ms when the link is constructed.
 */
#include "durno_comm.h"

CDURNOComm::CDURNOComm() { pacingMs = 10; }

CDURNOComm::~CDURNOComm() = default;
