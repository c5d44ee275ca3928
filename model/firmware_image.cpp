// SPDX-License-Identifier: MIT
#include "firmware_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <utility>

#include "read_exactly.h"

namespace {

constexpr size_t kLengthBytes = 2;
constexpr uint32_t kBytesPerProgressStep = 100;

// NextBlock hands offsets out as signed 32-bit values, and -1 means
// "abandon": an image whose end does not fit there could not be walked.
static_assert(kLargestFirmwareFile <= uint64_t{std::numeric_limits<int32_t>::max()} + 1);

uint32_t PayloadLength(std::span<const uint8_t> file, uint64_t offset) {
  return uint32_t{file[offset]} << 8 | file[offset + 1];
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FirmwareFileCheck CheckFirmwareBytes(std::span<const uint8_t> file) {
  FirmwareFileCheck check;
  check.size = file.size();
  if (file.empty()) {
    check.problem = FirmwareFileProblem::kEmpty;
    return check;
  }
  if (file.size() > kLargestFirmwareFile) {
    check.problem = FirmwareFileProblem::kTooLarge;
    return check;
  }
  const uint64_t length = file.size() - 1;
  if (file[length] != FirmwareImage::kEndMark) {
    check.problem = FirmwareFileProblem::kNoEndMark;
    check.lastByte = file[length];
    return check;
  }
  // 64 bits, so that a long last jump cannot wrap around past L. Each read is
  // at o and o + 1 <= L, inside the file.
  uint64_t o = 0;
  uint32_t blocks = 0;
  while (o < length) {
    const uint64_t next = o + PayloadLength(file, o) + kLengthBytes;
    if (next > length) {
      check.problem = FirmwareFileProblem::kRunsPastEnd;
      check.blockOffset = static_cast<uint32_t>(o);
      return check;
    }
    o = next;
    ++blocks;
  }
  check.blocks = blocks;
  return check;
}

bool IsUsableFirmware(std::span<const uint8_t> file) { return CheckFirmwareBytes(file).usable(); }

FirmwareImage::~FirmwareImage() { Release(); }

FirmwareFileCheck FirmwareImage::LoadFile(const char* path) {
  Release();
  FirmwareFileCheck check;
  auto refuse = [&check](FirmwareFileProblem problem, int osError = 0) {
    check.problem = problem;
    check.osError = osError;
    return check;
  };
  if (path == nullptr) return refuse(FirmwareFileProblem::kUnreadable, EINVAL);
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer before
  // fstat could refuse it. It changes nothing for a regular file's reads.
  const FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return refuse(FirmwareFileProblem::kUnreadable, errno);
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return refuse(FirmwareFileProblem::kUnreadable, errno);
  check.stamp = StampOf(info);
  if (!S_ISREG(info.st_mode)) return refuse(FirmwareFileProblem::kNotAFile);
  check.size = static_cast<uint64_t>(std::max<off_t>(info.st_size, 0));
  if (check.size == 0) return refuse(FirmwareFileProblem::kEmpty);
  // Before anything is allocated or read: a huge file costs nothing.
  if (check.size > kLargestFirmwareFile) return refuse(FirmwareFileProblem::kTooLarge);
  // One byte more than the size, so that a file that grew since is noticed
  // while the read stays bounded.
  std::vector<uint8_t> file;
  try {
    file.resize(check.size + 1);
  } catch (const std::bad_alloc&) {
    return refuse(FirmwareFileProblem::kNoMemory);
  }
  const ssize_t got = ReadUpTo(fd.get(), file);
  if (got < 0) return refuse(FirmwareFileProblem::kUnreadable, errno);
  if (static_cast<uint64_t>(got) != check.size) return refuse(FirmwareFileProblem::kChanged);
  file.pop_back();
  const FirmwareFileCheck chain = CheckFirmwareBytes(file);
  check.problem = chain.problem;
  check.lastByte = chain.lastByte;
  check.blockOffset = chain.blockOffset;
  check.blocks = chain.blocks;
  if (check.usable()) Keep(std::move(file), chain.blocks);
  return check;
}

bool FirmwareImage::LoadBytes(std::vector<uint8_t> file) {
  Release();
  const FirmwareFileCheck chain = CheckFirmwareBytes(file);
  if (!chain.usable()) return false;
  Keep(std::move(file), chain.blocks);
  return true;
}

void FirmwareImage::Keep(std::vector<uint8_t> file, uint32_t blocks) {
  image_ = std::move(file);
  length_ = static_cast<uint32_t>(image_.size() - 1);
  blockCount_ = blocks;
}

void FirmwareImage::Release() {
  std::vector<uint8_t>().swap(image_);
  length_ = 0;
  blockCount_ = 0;
  Rewind();
}

void FirmwareImage::Rewind() {
  offset_ = 0;
  blockLength_ = 0;
  rejections_ = 0;
}

uint32_t FirmwareImage::BlockLengthAt(uint32_t offset) const {
  // offset < L, so offset + 1 <= L is at worst the end mark.
  return PayloadLength(image_, offset) + kLengthBytes;
}

int32_t FirmwareImage::NextBlock(bool rejected) {
  if (rejected) {
    const uint32_t old = rejections_;
    rejections_ = old + 1;
    if (old >= kRejectionsResent) return -1;
    if (offset_ < length_) blockLength_ = BlockLengthAt(offset_);
    return static_cast<int32_t>(offset_);
  }
  // A loaded chain lands exactly on L, so this never passes it.
  offset_ += blockLength_;
  rejections_ = 0;
  if (offset_ >= length_) return static_cast<int32_t>(offset_);
  blockLength_ = BlockLengthAt(offset_);
  return static_cast<int32_t>(offset_);
}

std::span<const uint8_t> FirmwareImage::CurrentBlock() const {
  if (offset_ >= length_ || blockLength_ > length_ - offset_) return {};
  return Image().subspan(offset_, blockLength_);
}

int16_t ProgressMaximum(uint32_t length) {
  // Conversion to a narrower signed type wraps modulo 2^16 (C++20).
  return static_cast<int16_t>(length / kBytesPerProgressStep);
}

int ProgressPosition(int32_t blockOffset) {
  return static_cast<int>(blockOffset / static_cast<int32_t>(kBytesPerProgressStep));
}
