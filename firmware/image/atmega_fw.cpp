#include "atmega_fw.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <utility>

#include "read_exactly.h"

namespace {

constexpr size_t kLengthBytes = 2;
constexpr uint32_t kBytesPerProgressStep = 100;

// NextBlock hands offsets out as signed 32-bit values, and -1 means
// "abandon": an image whose end does not fit there cannot be walked.
constexpr uint64_t kLongestFile = uint64_t{std::numeric_limits<int32_t>::max()} + 1;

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

bool IsUsableFirmware(std::span<const uint8_t> file) {
  if (file.empty() || file.size() > kLongestFile) return false;
  const uint64_t length = file.size() - 1;
  if (file[length] != CAtmegaFw::kEndMark) return false;
  // 64 bits, so that a long last jump cannot wrap around past L. Each read is
  // at o and o + 1 <= L, inside the file.
  uint64_t o = 0;
  while (o < length) o += PayloadLength(file, o) + kLengthBytes;
  return o == length;
}

CAtmegaFw::~CAtmegaFw() { Release(); }

bool CAtmegaFw::Load(const char* path) {
  Release();
  if (path == nullptr) return false;
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer before
  // fstat could refuse it. It changes nothing for a regular file's reads.
  const FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Checked before allocating, so a huge file costs nothing.
  if (info.st_size <= 0 || static_cast<uint64_t>(info.st_size) > kLongestFile) return false;
  std::vector<uint8_t> file(static_cast<size_t>(info.st_size));
  // A read that fails or comes back short leaves the file unusable.
  if (!ReadExactly(fd.get(), file)) return false;
  return LoadBytes(std::move(file));
}

bool CAtmegaFw::LoadBytes(std::vector<uint8_t> file) {
  Release();
  if (!IsUsableFirmware(file)) return false;
  image_ = std::move(file);
  length_ = static_cast<uint32_t>(image_.size() - 1);
  return true;
}

void CAtmegaFw::Release() {
  std::vector<uint8_t>().swap(image_);
  length_ = 0;
  offset_ = 0;
  blockLength_ = 0;
  rejections_ = 0;
}

uint32_t CAtmegaFw::BlockLengthAt(uint32_t offset) const {
  // offset < L, so offset + 1 <= L is at worst the end mark.
  return PayloadLength(image_, offset) + kLengthBytes;
}

int32_t CAtmegaFw::NextBlock(bool rejected) {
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

std::span<const uint8_t> CAtmegaFw::CurrentBlock() const {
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
