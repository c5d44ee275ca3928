// SPDX-License-Identifier: MIT
// The controller's firmware file, held in memory and walked block by block
// while the boot loader takes it.
//
// The file is a chain of blocks followed by one end mark, 0x59. A block is two
// length bytes N (high byte first) and then N bytes of payload; it is sent as
// the file holds it, length bytes included. The end mark is never sent. With S
// the file size, L = S - 1 is the image length.
//
// A file is usable when it can be read whole, is not empty, holds at most
// kLargestFirmwareFile bytes, ends with 0x59, and its chain lands exactly on
// L: from o = 0, while o < L, o += N(o) + 2. A chain that reaches L - 1 takes
// the end mark as its second length byte.
//
// Not thread-safe: one thread (the user interface) owns the object.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "firmware_file_check.h"

class FirmwareImage {
 public:
  // Answers of the boot loader that repeat a block; the next one in a row
  // abandons the upload.
  static constexpr uint32_t kRejectionsResent = 4;
  static constexpr uint8_t kEndMark = 0x59;

  FirmwareImage() = default;
  FirmwareImage(const FirmwareImage&) = delete;
  FirmwareImage& operator=(const FirmwareImage&) = delete;
  virtual ~FirmwareImage();

  // Releases what was loaded, then reads the file at `path` and keeps it when
  // it is usable. A file that is not a regular file, is larger than
  // kLargestFirmwareFile (refused before anything is read or allocated), or
  // cannot be read whole at the size it had when opened is unusable too. On
  // any failure, a null path included, it holds no image and says why; it
  // never throws.
  FirmwareFileCheck LoadFile(const char* path);
  // LoadFile, true when the file is usable.
  bool Load(const char* path) { return LoadFile(path).usable(); }
  // The same check and keeping, for a file's contents already in memory.
  bool LoadBytes(std::vector<uint8_t> file);
  // Frees the image; length, block count, offset, block length and
  // rejections become 0.
  void Release();
  // Back to before the first block, keeping the image: offset, block length
  // and rejections become 0, as after a fresh load.
  void Rewind();

  // Called for each answer byte of the boot loader; `rejected` when it was not
  // the acknowledgement 0x11. Returns the offset of the block to write next, a
  // value not below Length() when the image has been sent completely, or -1
  // when the upload must be abandoned (the fifth rejection in a row).
  //
  // Before the first block the block length is 0, so the first answer,
  // whatever it is, asks for block 0.
  int32_t NextBlock(bool rejected);

  // The whole file, end mark included; empty when no usable file is loaded.
  std::span<const uint8_t> Image() const { return image_; }
  bool HasImage() const { return !image_.empty(); }
  // L: the file size less the end mark.
  uint32_t Length() const { return length_; }
  // The blocks in the image; 0 for a file of only the end mark.
  uint32_t BlockCount() const { return blockCount_; }
  // Start of the current block in the image.
  uint32_t Offset() const { return offset_; }
  // The current block's size, length bytes included; 0 before the first.
  uint32_t BlockLength() const { return blockLength_; }
  // Answers other than 0x11 since the last 0x11.
  uint32_t Rejections() const { return rejections_; }
  // The bytes to write for the current block.
  std::span<const uint8_t> CurrentBlock() const;

 private:
  // Holds a file found usable, with its block count.
  void Keep(std::vector<uint8_t> file, uint32_t blocks);
  // N + 2 of the block at `offset`; the caller has checked offset < L.
  uint32_t BlockLengthAt(uint32_t offset) const;

  std::vector<uint8_t> image_;
  uint32_t length_ = 0;
  uint32_t blockCount_ = 0;
  uint32_t offset_ = 0;
  uint32_t blockLength_ = 0;
  uint32_t rejections_ = 0;
};

// `file` (end mark included) walked block by block: usable with its block
// count, or why not (kEmpty, kTooLarge, kNoEndMark, kRunsPastEnd) with
// where. `size` is the file's; no stamp.
FirmwareFileCheck CheckFirmwareBytes(std::span<const uint8_t> file);
// Whether `file` (end mark included) is a usable firmware file.
bool IsUsableFirmware(std::span<const uint8_t> file);

// The progress bar counts 100 bytes of image per step. Its maximum is held as
// a signed 16-bit value, so from 3,276,800 bytes on it wraps negative (and the
// bar then draws nothing); that is kept, not corrected, and no file a load
// takes is that long.
int16_t ProgressMaximum(uint32_t length);
// The bar's position for the block written at `blockOffset`.
int ProgressPosition(int32_t blockOffset);
