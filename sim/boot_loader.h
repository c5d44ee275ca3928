// SPDX-License-Identifier: MIT
// The controller's boot loader. It is entered by four raw bytes (no frame) and
// then takes blocks: two length bytes, high byte first, and that many bytes of
// payload. Each whole block is answered with one byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

constexpr std::array<uint8_t, 4> kBootEntry{0xFE, 0xC0, 0x40, 0xFD};
constexpr uint8_t kBootAck = 0x11;
constexpr uint8_t kBootReject = 0x15;

enum class EntryMatch { kNo, kPrefix, kWhole };
// Whether a receive buffer starts with the entry command; kPrefix while fewer
// bytes than the command have arrived and all of them match.
EntryMatch MatchBootEntry(const uint8_t* data, size_t available);

struct BlockVerdict {
  std::vector<uint8_t> block;  // as received, length bytes included
  bool accepted;
  bool hangUp = false;  // kept, but the line goes away in place of its answer
};

// How the blocks after a boot entry are answered: one letter per block, 'a'
// accepted, 'r' rejected or 'h' kept and never answered because the line
// goes away (a pulled adapter, a server that resets the connection), then
// `rejections` more blocks rejected, then every block accepted.
struct BootAnswers {
  std::string pattern;
  unsigned rejections = 0;
};

// True when `pattern` holds nothing but the letters a, r and h.
bool ValidBootAnswers(std::string_view pattern);

class BootLoader {
 public:
  // A new image starts at every entry, answered from the start of `answers`.
  // An empty `firmwareFile` keeps the image in memory only.
  void Enter(const BootAnswers& answers, const std::string& firmwareFile);
  // Takes received bytes and returns every block they complete.
  std::vector<BlockVerdict> Feed(const uint8_t* data, size_t n);
  // Back to the frame protocol; a partial block is dropped. Returns its size.
  size_t Leave();
  // The next blocks are answered from the start of `answers`.
  void SetAnswers(const BootAnswers& answers);

  const std::vector<uint8_t>& Image() const { return image_; }
  // Empty when the firmware file could not be written.
  const std::string& FileError() const { return fileError_; }

 private:
  size_t PendingBlockSize() const;
  // The next letter of the pattern, or what follows it: 'a', 'r' or 'h'.
  char NextAnswer();

  std::vector<uint8_t> pending_;
  std::vector<uint8_t> image_;
  std::string pattern_;
  size_t patternUsed_ = 0;
  unsigned rejectionsLeft_ = 0;
  std::ofstream file_;
  std::string fileError_;
};

}  // namespace sim
