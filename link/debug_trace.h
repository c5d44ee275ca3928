// SPDX-License-Identifier: MIT
// The debug trace: every frame sent and accepted, on standard error, when the
// program turned it on (it was started with "/debug"). Off until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// printf-style; returns 1 when the trace is on, 0 when off. A call without a
// format only asks. Output is cut at 8191 characters.
int DebugTrace(const char* format = nullptr, ...) __attribute__((format(printf, 1, 2)));

// "CDURNOComm::TxD [0xCC][LLL] >> B0 B1 ...\n": the trace's fixed wording,
// which field notes and scripts that read it rely on.
void TraceSentFrame(const uint8_t* frame, size_t length);
// "CDURNOFunc::RxD [0xCC][LLL] >> ...", code shown less 0x40.
void TraceReceivedFrame(const uint8_t* frame, size_t length);

// Tests: replace the sink (standard error by default) and decide again.
void SetTraceSinkForTesting(std::function<void(std::string_view)> sink);
// The program turns the trace on or off once, at its start.
void SetDebugTrace(bool on);
