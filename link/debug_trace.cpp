#include "debug_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "command_line.h"

namespace {

constexpr size_t kOutputLimit = 8192;

std::atomic<int> traceSwitch{-1};
std::mutex sinkLock;
std::function<void(std::string_view)> sink;

void Emit(std::string_view text) {
  std::lock_guard<std::mutex> guard(sinkLock);
  if (sink) {
    sink(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

int Decide() {
  int value = traceSwitch.load();
  if (value < 0) {
    char found[16];
    value = GetCmdLineArg("/debug", found, sizeof found) ? 1 : 0;
    traceSwitch.store(value);
  }
  return value;
}

void TraceFrame(const char* head, unsigned code, const uint8_t* frame, size_t length) {
  if (!DebugTrace("%s [0x%.2X][%.3d] >>", head, code, static_cast<int>(length))) return;
  for (size_t i = 0; i < length; ++i) DebugTrace(" %.2X", frame[i]);
  DebugTrace("\n");
}

}  // namespace

int DebugTrace(const char* format, ...) {
  const int on = Decide();
  if (!on || !format) return on;
  char buffer[kOutputLimit];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return on;
  const size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
  Emit(std::string_view(buffer, length));
  return on;
}

void TraceSentFrame(const uint8_t* frame, size_t length) {
  TraceFrame("CDURNOComm::TxD", length > 3 ? frame[3] : 0u, frame, length);
}

void TraceReceivedFrame(const uint8_t* frame, size_t length) {
  TraceFrame("CDURNOFunc::RxD", static_cast<uint8_t>(frame[3] - 0x40), frame, length);
}

void SetTraceSinkForTesting(std::function<void(std::string_view)> newSink) {
  std::lock_guard<std::mutex> guard(sinkLock);
  sink = std::move(newSink);
}

void ResetTraceSwitchForTesting() { traceSwitch.store(-1); }
