// SPDX-License-Identifier: MIT
#include "frames.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// BuildFixed returns the frame's length, 6 without a payload. Both constructor arguments are
// evaluated before any byte is copied, so the buffer is filled by then.
Bytes Fixed(uint8_t device, uint8_t code) {
  uint8_t out[8];
  return Bytes(out, out + frames::BuildFixed(out, device, code));
}

// The true goes with the payload byte, which lengthens the frame to 7 of the buffer's 8 bytes.
Bytes Fixed(uint8_t device, uint8_t code, uint8_t payload) {
  uint8_t out[8];
  return Bytes(out, out + frames::BuildFixed(out, device, code, true, payload));
}

// Six bytes surround the payload: F1, 59, device and code before it, checksum and F2 after it. The
// buffer must be sized for them beforehand, since BuildFrame writes through a bare pointer.
Bytes Reply(uint8_t device, uint8_t code, Bytes payload) {
  Bytes out(payload.size() + 6);
  frames::BuildFrame(out.data(), device, code, payload.data(), payload.size());
  return out;
}

}  // namespace

// The checksum sums everything from 0x59 to the last payload byte and keeps the low seven bits:
// for "read entry 5", 59 + 01 + 2A + 05 = 0x89, sent as 0x09.
TEST(Frames, WorkedExamplesAreBuiltByteForByte) {
  const uint8_t clock[7] = {0x18, 0x05, 0x11, 0x06, 0x0D, 0x38, 0x3A};
  uint8_t clockFrame[13];
  const uint8_t written[1] = {0x03};
  uint8_t writeFrame[16];
  struct Case {
    const char* name;
    Bytes built;
    Bytes expected;
  } cases[] = {
      {"probe", Fixed(0x00, frames::kCmdProbe), {0xF1, 0x59, 0x00, 0x20, 0x79, 0xF2}},
      {"read entry 5",
       Fixed(0x01, frames::kCmdReadEntry, 5),
       {0xF1, 0x59, 0x01, 0x2A, 0x05, 0x09, 0xF2}},
      {"factory reset",
       Fixed(0x01, frames::kCmdFactoryReset, 0xFF),
       {0xF1, 0x59, 0x01, 0x10, 0xFF, 0x69, 0xF2}},
      {"run entry 3",
       Fixed(0x01, frames::kCmdRunEntry, 3),
       {0xF1, 0x59, 0x01, 0x22, 0x03, 0x7F, 0xF2}},
      {"write 1 byte at 5 of entry 7",
       Bytes(writeFrame, writeFrame + frames::BuildEntryWrite(writeFrame, 0x01, 7, 5, 1, written)),
       {0xF1, 0x59, 0x01, 0x28, 0x07, 0x05, 0x01, 0x03, 0x12, 0xF2}},
      {"set clock 2024-05-17 13:56:58",
       Bytes(clockFrame, clockFrame + frames::BuildClock(clockFrame, 0x01, clock)),
       {0xF1, 0x59, 0x01, 0x26, 0x18, 0x05, 0x11, 0x06, 0x0D, 0x38, 0x3A, 0x33, 0xF2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built, c.expected);
  }
}

TEST(Frames, ChecksumWrapsModulo256BeforeMasking) {
  // 59 + 01 + 41 + FF*3 = 0x398: modulo 256 is 0x98, masked 0x18.
  const Bytes frame = Reply(0x01, 0x41, {0xFF, 0xFF, 0xFF});
  EXPECT_EQ(frame[frame.size() - 2], 0x18);
}

TEST(Frames, ReplyLengthTable) {
  // Lengths count the whole frame: J has 65 payload bytes and 6 around them, 71. O is listed at
  // its shortest, with a length byte of zero, and 0 marks a code that has no reply length.
  const struct {
    uint8_t code;
    size_t length;
  } table[] = {{0x40, 30}, {'A', 15}, {'B', 15}, {'F', 13}, {'G', 13}, {'H', 7}, {'I', 7},
               {'J', 71},  {'K', 6},  {'L', 11}, {'O', 7},  {'P', 6},  {'C', 0}, {0x20, 0}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(frames::ReplyLength(row.code), row.length);
  }
}

// A consume of 0 asks for more bytes, 1 without acceptance drops one byte, and an accepted frame
// consumes its full length. A bad frame costs only its first byte because a real frame may start
// inside it.
TEST(ScanFrame, DecidesWaitSkipOrAccept) {
  const Bytes k = Reply(0x01, 'K', {});
  Bytes badMarker = k;
  badMarker[1] = 0x58;
  Bytes badEnd = k;
  badEnd.back() = 0xF3;
  Bytes badSum = k;
  // In a K frame index 4 is the checksum, 0x25. Changing it to 0x24 leaves the markers and the
  // code right, so the sum alone decides the refusal.
  badSum[4] ^= 0x01;
  Bytes entry = Reply(0x01, 'J', Bytes(65, 0x11));
  Bytes entryShort(entry.begin(), entry.end() - 1);
  const Bytes reportEmpty = Reply(0x01, 'O', {0x00});
  Bytes unknown = Reply(0x01, 'C', {});

  const struct {
    const char* name;
    Bytes data;
    size_t consume;
    bool accepted;
  } cases[] = {
      {"empty waits", {}, 0, false},
      {"foreign first byte skips", {0x00, 0xF1}, 1, false},
      {"five bytes from F1 wait even with a bad marker", {0xF1, 0x00, 0x01, 0x4B, 0x25}, 0, false},
      {"six bytes with a bad marker skip", badMarker, 1, false},
      {"bad end byte skips", badEnd, 1, false},
      {"bad checksum skips", badSum, 1, false},
      {"unknown code skips", unknown, 1, false},
      {"K accepted", k, 6, true},
      {"J with 70 bytes waits", entryShort, 0, false},
      {"J with 71 bytes accepted", entry, 71, true},
      {"O with m = 0 is 7 bytes", reportEmpty, 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = frames::ScanFrame(c.data.data(), c.data.size());
    EXPECT_EQ(result.consume, c.consume);
    EXPECT_EQ(result.accepted, c.accepted);
  }
}

TEST(ScanFrame, ReportLengthComesFromItsLengthByte) {
  // The first payload byte counts the text after it: 3 makes 7 + 3 = 10 bytes, so nine must still
  // wait although they exceed the table's 7 for O.
  const Bytes report = Reply(0x01, 'O', {3, 'a', 'b', 'c'});
  ASSERT_EQ(report.size(), 10u);
  EXPECT_EQ(frames::ScanFrame(report.data(), 9).consume, 0u);
  const auto result = frames::ScanFrame(report.data(), report.size());
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.consume, 10u);
  EXPECT_EQ(result.code, 'O');
}

TEST(ScanFrame, GarbageCostsOneByteAStep) {
  // The first F1 is followed by another F1 instead of 59, so it is dropped alone; dropping both
  // would lose the K frame that starts at the second.
  const Bytes stream = {0x00, 0xF1, 0xF1, 0x59, 0x01, 0x4B, 0x25, 0xF2};
  size_t at = 0;
  std::vector<size_t> steps;
  while (at < stream.size()) {
    const auto result = frames::ScanFrame(stream.data() + at, stream.size() - at);
    // A wait would leave the position unchanged and loop forever, so it ends the test. None is due
    // here, as the stream ends with a complete frame.
    ASSERT_NE(result.consume, 0u);
    steps.push_back(result.consume);
    if (result.accepted) {
      EXPECT_EQ(result.code, 'K');
    }
    at += result.consume;
  }
  EXPECT_EQ(steps, (std::vector<size_t>{1, 1, 6}));
}
