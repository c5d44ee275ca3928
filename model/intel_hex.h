// SPDX-License-Identifier: MIT
// The settings file: a byte image in the Intel HEX text format, one record
// a line, ":LLAAAATT<data>CC".
//
// Writing: data records of at most 32 bytes from address 0, lines ending in
// CR LF, then the end-of-file record.
//
// Reading is strict, because an image read wrongly would be written to a
// controller: every record's checksum is verified, and the first line that
// breaks a rule refuses the whole file. Understood record types: 00 data,
// 01 end of file, 02 extended segment address and 04 extended linear
// address (both move the data that follows), 03 and 05 start addresses
// (ignored). Blank lines are allowed; a line may end in LF or CR LF; nothing
// but blank lines may follow the end record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kHexRecordBytes = 32;

std::string WriteIntelHex(std::span<const uint8_t> image);

enum class HexError {
  kNone,
  kNotARecord,      // no ':' first, characters that are no hex digits, an odd count, or too short
  kLengthMismatch,  // the length byte does not match the bytes on the line
  kBadChecksum,
  kUnknownType,
  kBadAddressRecord,  // an address or end record of the wrong length
  kOutsideImage,      // data beyond the image's capacity
  kOverlap,           // data given twice for one address
  kAfterEnd,          // a record after the end record
  kNoEndRecord,
  kTooLong,  // the file is larger than any such image could need
};

struct HexImage {
  HexError error = HexError::kNone;
  size_t line = 0;             // 1-based line of the error; 0 for none or kNoEndRecord
  std::vector<uint8_t> bytes;  // `capacity` bytes; 0 where not covered
  std::vector<bool> covered;   // which addresses the file gave
  std::vector<size_t> lineOf;  // the line that gave each address; 0 where none did
};

// Reads `text` as an image of `capacity` bytes starting at address 0.
HexImage ReadIntelHex(std::string_view text, size_t capacity);

// Words for an error, in English, for logs and the command line.
const char* HexErrorText(HexError error);
