// SPDX-License-Identifier: MIT
// The firmware image fed arbitrary files and walked with arbitrary answers.
//
// Input: byte 0 is how often the boot loader rejects (out of 256), bytes 1-4
// seed the answers, the rest is the file. LoadBytes must agree with a plain
// reference that splits the image into whole blocks. When the file is usable,
// the walk must keep every block inside the image, move only forwards, end on
// exactly L or on the fifth rejection in a row, and the blocks that were
// acknowledged must put the image back together.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "firmware_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeader = 5;
constexpr uint32_t kRejectionsAbandoning = FirmwareImage::kRejectionsResent + 1;

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// Whole blocks from the front of the image, then nothing left over.
bool ReferenceUsable(std::span<const uint8_t> file) {
  if (file.empty() || file.size() > kLargestFirmwareFile || file.back() != 0x59) return false;
  std::span<const uint8_t> rest = file.first(file.size() - 1);
  while (!rest.empty()) {
    if (rest.size() < 2) return false;
    const size_t block = (size_t{rest[0]} << 8 | rest[1]) + 2;
    if (block > rest.size()) return false;
    rest = rest.subspan(block);
  }
  return true;
}

class Answers {
 public:
  Answers(uint8_t rejectRate, uint32_t seed) : rejectRate_(rejectRate), state_(seed | 1) {}
  bool NextIsRejection() {
    // xorshift32: cheap, and the same input always gives the same answers.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return (state_ & 0xFF) < rejectRate_;
  }

 private:
  uint8_t rejectRate_;
  uint32_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const std::span<const uint8_t> file(data + kHeader, size - kHeader);
  Answers answers(data[0], uint32_t{data[1]} | uint32_t{data[2]} << 8 | uint32_t{data[3]} << 16 |
                               uint32_t{data[4]} << 24);

  FirmwareImage fw;
  const bool usable = fw.LoadBytes(Bytes(file.begin(), file.end()));
  Require(usable == ReferenceUsable(file));
  Require(usable == fw.HasImage());
  if (!usable) {
    Require(fw.Length() == 0 && fw.NextBlock(false) == 0 && fw.CurrentBlock().empty());
    return 0;
  }
  const uint32_t length = fw.Length();
  Require(length == file.size() - 1);

  // Each block takes at least 2 bytes and at most five answers, plus the
  // closing one.
  const uint64_t maxAnswers = uint64_t{kRejectionsAbandoning} * (length / 2 + 2);
  Bytes acknowledged;
  Bytes lastWritten;
  uint32_t streak = 0;
  int64_t previous = 0;
  bool ended = false;
  for (uint64_t i = 0; i < maxAnswers && !ended; ++i) {
    const bool rejected = answers.NextIsRejection();
    const int32_t r = fw.NextBlock(rejected);
    if (!rejected) acknowledged.insert(acknowledged.end(), lastWritten.begin(), lastWritten.end());
    streak = rejected ? streak + 1 : 0;
    Require((r == -1) == (streak >= kRejectionsAbandoning));
    if (r == -1) {
      ended = true;
      break;
    }
    Require(r >= previous);
    previous = r;
    const uint32_t offset = static_cast<uint32_t>(r);
    Require(offset <= length && offset == fw.Offset());
    if (offset == length) {
      ended = true;
      Require(acknowledged.size() == length &&
              std::equal(acknowledged.begin(), acknowledged.end(), file.begin()));
      break;
    }
    const uint32_t blockLength = fw.BlockLength();
    Require(blockLength >= 2 && blockLength <= length - offset);
    const std::span<const uint8_t> block = fw.CurrentBlock();
    Require(block.data() == fw.Image().data() + offset && block.size() == blockLength);
    Require(block[0] == file[offset] && block[block.size() - 1] == file[offset + blockLength - 1]);
    lastWritten.assign(block.begin(), block.end());
  }
  Require(ended);
  return 0;
}
