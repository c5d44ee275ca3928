// SPDX-License-Identifier: MIT
#include "boot_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

constexpr size_t kLengthBytes = 2;

// Compares as many bytes as both sides have. A matching start that is too short gives kPrefix, so
// the caller can wait for more; bytes after a whole match are not looked at.
EntryMatch MatchBootEntry(const uint8_t* data, size_t available) {
  const size_t n = std::min(available, kBootEntry.size());
  if (n == 0 || !std::equal(data, data + n, kBootEntry.begin())) return EntryMatch::kNo;
  return n == kBootEntry.size() ? EntryMatch::kWhole : EntryMatch::kPrefix;
}

// An empty pattern is valid too.
bool ValidBootAnswers(std::string_view pattern) {
  return pattern.find_first_not_of("arh") == std::string_view::npos;
}

void BootLoader::SetAnswers(const BootAnswers& answers) {
  pattern_ = answers.pattern;
  patternUsed_ = 0;
  rejectionsLeft_ = answers.rejections;
}

// The pattern is used up first, then the rejections, then every block is accepted: "ar" with 2
// rejections answers a, r, r, r, a, a and so on.
char BootLoader::NextAnswer() {
  if (patternUsed_ < pattern_.size()) return pattern_[patternUsed_++];
  if (rejectionsLeft_ == 0) return 'a';
  --rejectionsLeft_;
  return 'r';
}

// Starts afresh: leftover bytes, the image and the last error go, and an open file is closed
// because an open stream cannot be opened again. Without a file name, the image is kept in memory
// only.
void BootLoader::Enter(const BootAnswers& answers, const std::string& firmwareFile) {
  pending_.clear();
  image_.clear();
  SetAnswers(answers);
  fileError_.clear();
  if (file_.is_open()) file_.close();
  if (firmwareFile.empty()) return;
  file_.open(firmwareFile, std::ios::binary | std::ios::trunc);
  if (!file_) fileError_ = "cannot write " + firmwareFile + ": " + std::strerror(errno);
}

// Returns 0 until both length bytes are there. The length is high byte first and does not count
// itself: 01 00 gives 256 + 2 = 258.
size_t BootLoader::PendingBlockSize() const {
  if (pending_.size() < kLengthBytes) return 0;
  return kLengthBytes + (size_t{pending_[0]} << 8 | pending_[1]);
}

// Bytes may arrive in any portions: an incomplete block stays in `pending_` for the next call, and
// one call can complete several. A known size is at least 2, so each round removes bytes and the
// loop ends.
std::vector<BlockVerdict> BootLoader::Feed(const uint8_t* data, size_t n) {
  std::vector<BlockVerdict> verdicts;
  pending_.insert(pending_.end(), data, data + n);
  for (size_t size = PendingBlockSize(); size != 0 && pending_.size() >= size;
       size = PendingBlockSize()) {
    BlockVerdict verdict{std::vector<uint8_t>(pending_.begin(), pending_.begin() + size), true};
    pending_.erase(pending_.begin(), pending_.begin() + size);
    const char answer = NextAnswer();
    // 'h' counts as accepted, so its block is stored before the hang-up is reported.
    verdict.accepted = answer != 'r';
    verdict.hangUp = answer == 'h';
    if (verdict.accepted) {
      // The length bytes are stored with the data, in the image and in the file alike.
      image_.insert(image_.end(), verdict.block.begin(), verdict.block.end());
      if (file_.is_open()) {
        file_.write(reinterpret_cast<const char*>(verdict.block.data()),
                    static_cast<std::streamsize>(verdict.block.size()));
        // Flushed block by block so that a failed write shows at once; only the first error is
        // kept.
        file_.flush();
        if (!file_ && fileError_.empty()) fileError_ = "firmware file write failed";
      }
    }
    verdicts.push_back(std::move(verdict));
  }
  return verdicts;
}

// Returns how many bytes of an unfinished block were thrown away. The image and the file error
// stay until the next Enter().
size_t BootLoader::Leave() {
  const size_t dropped = pending_.size();
  pending_.clear();
  if (file_.is_open()) file_.close();
  return dropped;
}

}  // namespace sim
