// The settings file's Intel HEX reader fed arbitrary text. A refused file
// must give nothing; an accepted one must stay within the image, and its
// image written out again must read back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "intel_hex.h"

namespace {

constexpr size_t kCapacity = 2560;

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const HexImage read = ReadIntelHex(text, kCapacity);
  Require(read.bytes.size() == kCapacity && read.covered.size() == kCapacity);
  if (read.error != HexError::kNone) {
    for (size_t i = 0; i < kCapacity; ++i) Require(!read.covered[i] && read.bytes[i] == 0);
    return 0;
  }
  Require(read.line == 0);
  for (size_t i = 0; i < kCapacity; ++i) Require(read.covered[i] || read.bytes[i] == 0);
  const HexImage again = ReadIntelHex(WriteIntelHex(read.bytes), kCapacity);
  Require(again.error == HexError::kNone && again.bytes == read.bytes);
  return 0;
}
