// SPDX-License-Identifier: MIT
#include "intel_hex.h"

#include <algorithm>

namespace {

constexpr uint8_t kData = 0x00;
constexpr uint8_t kEndOfFile = 0x01;
constexpr uint8_t kSegmentAddress = 0x02;
constexpr uint8_t kStartSegment = 0x03;
constexpr uint8_t kLinearAddress = 0x04;
constexpr uint8_t kStartLinear = 0x05;
// Far more than a full image's lines could hold; a bigger input is no
// settings file and is not read at all.
constexpr size_t kTextLimit = 1u << 20;

constexpr char kDigits[] = "0123456789ABCDEF";

void AppendByte(std::string& out, uint8_t byte) {
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

// Sums the header and data bytes modulo 256 while writing them. The count goes out as one byte, so
// `data` must hold at most 255 bytes; WriteIntelHex passes at most 32.
void AppendRecord(std::string& out, uint8_t type, uint16_t address, std::span<const uint8_t> data) {
  uint8_t sum = static_cast<uint8_t>(data.size()) + static_cast<uint8_t>(address >> 8) +
                static_cast<uint8_t>(address) + type;
  out += ':';
  AppendByte(out, static_cast<uint8_t>(data.size()));
  AppendByte(out, static_cast<uint8_t>(address >> 8));
  AppendByte(out, static_cast<uint8_t>(address));
  AppendByte(out, type);
  for (uint8_t byte : data) {
    AppendByte(out, byte);
    sum = static_cast<uint8_t>(sum + byte);
  }
  // The negated sum makes all bytes of the record add up to 0, which is what ReadIntelHex tests.
  // The end record sums to 1, so its checksum is FF: ":00000001FF".
  AppendByte(out, static_cast<uint8_t>(-sum));
  out += "\r\n";
}

// Takes lower case too, although AppendByte writes only upper case; -1 marks a character that is
// no digit.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of one record line after its ':'; empty on a syntax fault.
bool DecodeDigits(std::string_view digits, std::vector<uint8_t>& bytes) {
  // An even count keeps digits[i + 1] inside the line. Only the return value tells success: a bad
  // digit further on leaves the bytes decoded before it.
  if (digits.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int high = DigitValue(digits[i]);
    const int low = DigitValue(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}

// True for an empty line as well, so ReadIntelHex can call line.front() on whatever passes this
// test.
bool IsBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

// Seventy bytes become records at 0, 32 and 64 holding 32, 32 and 6 bytes; an empty image gives
// the end record alone. No address record is written, so the 16-bit addresses reach 65,536 bytes
// at most.
std::string WriteIntelHex(std::span<const uint8_t> image) {
  std::string out;
  for (size_t at = 0; at < image.size(); at += kHexRecordBytes) {
    const size_t n = std::min(kHexRecordBytes, image.size() - at);
    AppendRecord(out, kData, static_cast<uint16_t>(at), image.subspan(at, n));
  }
  AppendRecord(out, kEndOfFile, 0, {});
  return out;
}

HexImage ReadIntelHex(std::string_view text, size_t capacity) {
  HexImage result;
  result.bytes.assign(capacity, 0);
  result.covered.assign(capacity, false);
  result.lineOf.assign(capacity, 0);
  // Clears whatever earlier lines stored, so a refused file never hands out a partial image; the
  // vectors keep their `capacity` length.
  auto fail = [&result](HexError error, size_t line) {
    result.error = error;
    result.line = line;
    std::fill(result.bytes.begin(), result.bytes.end(), uint8_t{0});
    std::fill(result.covered.begin(), result.covered.end(), false);
    std::fill(result.lineOf.begin(), result.lineOf.end(), size_t{0});
    return result;
  };
  if (text.size() > kTextLimit) return fail(HexError::kTooLong, 0);

  // 64 bits, because the highest linear base plus a 16-bit address plus a record's length can pass
  // 32 bits and would wrap below `capacity`.
  uint64_t base = 0;
  bool ended = false;
  std::vector<uint8_t> record;
  size_t lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed is still parsed; `text` then becomes empty and ends the
    // loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comes before the test of `ended`, which is what lets blank lines follow the end record. They
    // still count in lineNumber.
    if (IsBlank(line)) continue;
    if (ended) return fail(HexError::kAfterEnd, lineNumber);
    // Five bytes is the shortest record: length, two address bytes, type and checksum. The header
    // reads below rely on this minimum.
    if (line.front() != ':' || !DecodeDigits(line.substr(1), record) || record.size() < 5)
      return fail(HexError::kNotARecord, lineNumber);
    const size_t length = record[0];
    if (record.size() != length + 5) return fail(HexError::kLengthMismatch, lineNumber);
    uint8_t sum = 0;
    for (uint8_t byte : record) sum = static_cast<uint8_t>(sum + byte);
    if (sum != 0) return fail(HexError::kBadChecksum, lineNumber);

    const uint16_t address = static_cast<uint16_t>(record[1] << 8 | record[2]);
    const uint8_t type = record[3];
    const std::span<const uint8_t> data(record.data() + 4, length);
    switch (type) {
      case kData: {
        const uint64_t first = base + address;
        // Tested before the loop writes anything, as the vectors are indexed unchecked. With a
        // capacity of 4096, 32 bytes at 4080 would end at 4112 and are refused.
        if (first + length > capacity) return fail(HexError::kOutsideImage, lineNumber);
        for (size_t i = 0; i < length; ++i) {
          // Refused even when both lines give the same value.
          if (result.covered[first + i]) return fail(HexError::kOverlap, lineNumber);
          result.covered[first + i] = true;
          result.bytes[first + i] = data[i];
          result.lineOf[first + i] = lineNumber;
        }
        break;
      }
      case kEndOfFile:
        if (length != 0) return fail(HexError::kBadAddressRecord, lineNumber);
        ended = true;
        break;
      case kSegmentAddress:
      case kLinearAddress: {
        if (length != 2) return fail(HexError::kBadAddressRecord, lineNumber);
        const uint64_t value = uint64_t{data[0]} << 8 | data[1];
        // Replaces the base rather than adding to it, and holds until the next address record. A
        // segment value of 0x1000 and a linear value of 0x0001 both give 0x10000.
        base = type == kSegmentAddress ? value << 4 : value << 16;
        break;
      }
      case kStartSegment:
      case kStartLinear:
        if (length != 4) return fail(HexError::kBadAddressRecord, lineNumber);
        break;
      default: return fail(HexError::kUnknownType, lineNumber);
    }
  }
  // A file cut off at a line boundary passes every per-line test; only the absent end record
  // reveals it.
  if (!ended) return fail(HexError::kNoEndRecord, 0);
  return result;
}

const char* HexErrorText(HexError error) {
  switch (error) {
    case HexError::kNone: return "no error";
    case HexError::kNotARecord: return "not a record";
    case HexError::kLengthMismatch: return "the length does not match the record";
    case HexError::kBadChecksum: return "bad checksum";
    case HexError::kUnknownType: return "unknown record type";
    case HexError::kBadAddressRecord: return "a record of the wrong length for its type";
    case HexError::kOutsideImage: return "data outside the settings";
    case HexError::kOverlap: return "data given twice for one address";
    case HexError::kAfterEnd: return "a record after the end record";
    case HexError::kNoEndRecord: return "no end record";
    case HexError::kTooLong: return "the file is too long";
  }
  // Reached only by a value outside the enumeration, so the caller gets a string in every case.
  return "unknown error";
}
