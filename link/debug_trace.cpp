// SPDX-License-Identifier: MIT
#include "debug_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

constexpr size_t kOutputLimit = 8192;

std::atomic<int> traceSwitch{0};
std::mutex sinkLock;
std::function<void(std::string_view)> sink;

// The sink runs with sinkLock held, so it must not call DebugTrace while the trace is on or
// replace the sink: either would take the same non-recursive mutex again.
void Emit(std::string_view text) {
  std::lock_guard<std::mutex> guard(sinkLock);
  if (sink) {
    sink(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

void TraceFrame(const char* head, unsigned code, const uint8_t* frame, size_t length) {
  // The first call doubles as the test: 0 means the trace is off, and the bytes are not formatted.
  // Code 0x2C with 6 bytes starts the line as "[0x2C][006] >>".
  if (!DebugTrace("%s [0x%.2X][%.3d] >>", head, code, static_cast<int>(length))) return;
  for (size_t i = 0; i < length; ++i) DebugTrace(" %.2X", frame[i]);
  DebugTrace("\n");
}

}  // namespace

int DebugTrace(const char* format, ...) {
  const int on = traceSwitch.load();
  if (!on || !format) return on;
  char buffer[kOutputLimit];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return on;
  // vsnprintf returns the length the whole text would have had, so a 9000-character result is cut
  // to the 8191 characters actually in the buffer.
  const size_t length =
      static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
  Emit(std::string_view(buffer, length));
  return on;
}

void TraceSentFrame(const uint8_t* frame, size_t length) {
  TraceFrame("CDURNOComm::TxD", length > 3 ? frame[3] : 0u, frame, length);
}

// Needs at least four bytes, as the code is read without a length check; 'L' (0x4C) shows as 0x0C.
void TraceReceivedFrame(const uint8_t* frame, size_t length) {
  TraceFrame("CDURNOFunc::RxD", static_cast<uint8_t>(frame[3] - 0x40), frame, length);
}

void SetTraceSinkForTesting(std::function<void(std::string_view)> newSink) {
  std::lock_guard<std::mutex> guard(sinkLock);
  sink = std::move(newSink);
}

void SetDebugTrace(bool on) { traceSwitch.store(on ? 1 : 0); }
