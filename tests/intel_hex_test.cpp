// SPDX-License-Identifier: MIT
// The settings file's Intel HEX format: what is written, what is read back,
// and every way a file is refused.
#include "intel_hex.h"
#include "settings_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kSettingsBytes = 2560;

TEST(IntelHexTest, WritesDataRecordsOfThirtyTwoBytesAndAnEndRecord) {
  EXPECT_EQ(WriteIntelHex(Bytes{0x01, 0x02, 0x03}), ":03000000010203F7\r\n:00000001FF\r\n");
  EXPECT_EQ(WriteIntelHex(Bytes{}), ":00000001FF\r\n");

  Bytes image(kSettingsBytes, 0xFF);
  const std::string text = WriteIntelHex(image);
  // 80 data lines of 32 bytes (1 + 8 + 64 + 2 characters and CR LF), then the end.
  EXPECT_EQ(text.size(), 80 * (1 + 8 + 64 + 2 + 2) + 13);
  EXPECT_EQ(text.substr(0, 9), ":20000000");
  EXPECT_NE(text.find(":20004000"), std::string::npos);  // entry 2 at 64
  EXPECT_NE(text.find(":2009E000"), std::string::npos);  // the last line, at 2528
}

TEST(IntelHexTest, WhatIsWrittenReadsBackWhole) {
  std::mt19937 random(7);
  Bytes image(kSettingsBytes);
  for (uint8_t& byte : image) byte = static_cast<uint8_t>(random());
  const HexImage read = ReadIntelHex(WriteIntelHex(image), kSettingsBytes);
  ASSERT_EQ(read.error, HexError::kNone);
  EXPECT_EQ(read.bytes, image);
  EXPECT_EQ(read.covered, std::vector<bool>(kSettingsBytes, true));
  // Thirty-two bytes a line: address 2559 is on line 80.
  EXPECT_EQ(read.lineOf[0], 1u);
  EXPECT_EQ(read.lineOf[32], 2u);
  EXPECT_EQ(read.lineOf[2559], 80u);
}

TEST(IntelHexTest, ReadsWhatOtherToolsWrite) {
  // Lower-case digits, LF line ends, blank lines, extended linear addresses
  // and a start address: all fine. The image reaches past 64 KiB so that the
  // linear address of 1 moves the data, and the one of 0 after it moves it
  // back.
  constexpr size_t kPast64K = 0x10000 + 128;
  const HexImage read = ReadIntelHex(
      "\n:020000040001F9\n:0400000500000000F7\n:02004000aabb59\n\n"
      ":020000040000FA\n:01000000CC33\n:00000001FF\n\n",
      kPast64K);
  ASSERT_EQ(read.error, HexError::kNone) << HexErrorText(read.error);
  EXPECT_EQ(read.bytes[0x10040], 0xAA);
  EXPECT_EQ(read.bytes[0x10041], 0xBB);
  EXPECT_EQ(read.bytes[0], 0xCC);
  // Addresses the file does not give stay uncovered.
  EXPECT_TRUE(read.covered[0x10040] && read.covered[0x10041] && read.covered[0]);
  EXPECT_FALSE(read.covered[64] || read.covered[0x10042] || read.covered[1]);
}

TEST(IntelHexTest, AnAddressRecordMovesTheDataThatFollows) {
  struct Case {
    const char* name;
    const char* text;
    size_t at;  // where the one data byte 0xCC lands
  };
  const Case cases[] = {
      // A segment address counts in 16-byte paragraphs: 4 is address 64.
      {"segment 0004", ":020000020004F8\r\n:01000000CC33\r\n:00000001FF\r\n", 64},
      {"linear 0 after segment 0004",
       ":020000020004F8\r\n:020000040000FA\r\n:01000000CC33\r\n:00000001FF\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HexImage read = ReadIntelHex(c.text, kSettingsBytes);
    ASSERT_EQ(read.error, HexError::kNone) << HexErrorText(read.error);
    EXPECT_EQ(read.bytes[c.at], 0xCC);
    EXPECT_EQ(std::count(read.covered.begin(), read.covered.end(), true), 1);
    EXPECT_TRUE(read.covered[c.at]);
  }
}

TEST(IntelHexTest, RefusesABadFileWithTheLineAndTheReason) {
  struct Case {
    const char* name;
    const char* text;
    HexError error;
    size_t line;
  };
  const Case cases[] = {
      {"no colon", "03000000010203F7\r\n:00000001FF\r\n", HexError::kNotARecord, 1},
      {"not hex", ":0300000001020XF7\r\n:00000001FF\r\n", HexError::kNotARecord, 1},
      {"odd digits", ":03000000010203F\r\n:00000001FF\r\n", HexError::kNotARecord, 1},
      {"too short", ":0000\r\n:00000001FF\r\n", HexError::kNotARecord, 1},
      {"length too big", ":04000000010203F6\r\n:00000001FF\r\n", HexError::kLengthMismatch, 1},
      {"length too small", ":02000000010203F7\r\n:00000001FF\r\n", HexError::kLengthMismatch, 1},
      {"bad checksum", ":03000000010203F8\r\n:00000001FF\r\n", HexError::kBadChecksum, 1},
      {"bad checksum, line 2", ":03000000010203F7\r\n:03000300010203F5\r\n:00000001FF\r\n",
       HexError::kBadChecksum, 2},
      {"bad checksum after blank lines", "\r\n \t\n:03000000010203F8\r\n:00000001FF\r\n",
       HexError::kBadChecksum, 3},
      {"unknown type", ":00000006FA\r\n:00000001FF\r\n", HexError::kUnknownType, 1},
      {"end record with data", ":01000001AA54\r\n", HexError::kBadAddressRecord, 1},
      {"address record of one byte", ":0100000401FA\r\n:00000001FF\r\n",
       HexError::kBadAddressRecord, 1},
      {"past the end", ":020A0000AABB8F\r\n:00000001FF\r\n", HexError::kOutsideImage, 1},
      {"running past the end", ":0209FF00AABB91\r\n:00000001FF\r\n", HexError::kOutsideImage, 1},
      {"moved out by a linear address", ":020000040001F9\r\n:01000000AA55\r\n:00000001FF\r\n",
       HexError::kOutsideImage, 2},
      {"moved out by a segment address", ":020000020100FB\r\n:01000000AA55\r\n:00000001FF\r\n",
       HexError::kOutsideImage, 2},
      {"overlap", ":020000000102FB\r\n:01000100AA54\r\n:00000001FF\r\n", HexError::kOverlap, 2},
      {"after the end", ":00000001FF\r\n:01000000AA55\r\n", HexError::kAfterEnd, 2},
      {"no end record", ":03000000010203F7\r\n", HexError::kNoEndRecord, 0},
      {"empty", "", HexError::kNoEndRecord, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HexImage read = ReadIntelHex(c.text, kSettingsBytes);
    EXPECT_EQ(read.error, c.error) << HexErrorText(read.error);
    EXPECT_EQ(read.line, c.line);
    // A refused file gives nothing at all.
    EXPECT_EQ(read.covered, std::vector<bool>(kSettingsBytes, false));
    EXPECT_EQ(read.bytes, Bytes(kSettingsBytes, 0));
    EXPECT_EQ(read.lineOf, std::vector<size_t>(kSettingsBytes, 0));
  }
}

TEST(IntelHexTest, AnOversizedFileIsNotRead) {
  const std::string huge = std::string(2u << 20, '\n') + ":00000001FF\n";
  EXPECT_EQ(ReadIntelHex(huge, kSettingsBytes).error, HexError::kTooLong);
}

}  // namespace

namespace {

TEST(SettingsImageTest, EntryKLiesAtItsPlaceAndUncoveredBytesStay) {
  ScheduleTable records{};
  for (int k = 0; k < kScheduleCount; ++k) records[k].bytes[0] = static_cast<uint8_t>(k + 1);
  const std::vector<uint8_t> image = SettingsImageOf(records);
  ASSERT_EQ(image.size(), kSettingsImageSize);
  EXPECT_EQ(image[4 * 64], 5);  // entry 5 at (5 - 1) x 64

  // A file that gives only entry 2's first two bytes.
  const HexImage file = ReadIntelHex(":02004000AABB59\r\n:00000001FF\r\n", kSettingsImageSize);
  ASSERT_EQ(file.error, HexError::kNone);
  const ScheduleTable merged = RecordsWithFile(records, file);
  EXPECT_EQ(merged[1].bytes[0], 0xAA);
  EXPECT_EQ(merged[1].bytes[1], 0xBB);
  EXPECT_EQ(merged[1].bytes[2], 0);
  EXPECT_EQ(merged[0].bytes[0], 1);
  EXPECT_EQ(merged[39].bytes[0], 40);
}

// A send-string length byte no record can hold refuses the file, naming the
// entry and the line; 50 and the erased entry's 255 are fine.
TEST(SettingsImageTest, ASendStringLengthAboveFiftyIsFound) {
  const std::string end = ":00000001FF\r\n";
  struct Case {
    const char* name;
    std::string text;
    std::optional<OverlongSendString> found;
  };
  const Case cases[] = {
      {"none given", ":0100000041BE\r\n" + end, std::nullopt},
      {"50 at entry 7", ":01018D00323F\r\n" + end, std::nullopt},
      {"255 at entry 7", ":01018D00FF72\r\n" + end, std::nullopt},
      {"51 at entry 7", ":01018D00333E\r\n" + end, OverlongSendString{7, 51, 1}},
      {"200 at entry 7, line 2", ":0100000041BE\r\n:01018D00C8A9\r\n" + end,
       OverlongSendString{7, 200, 2}},
      {"254 at entry 40", ":0109CD00FE2B\r\n" + end, OverlongSendString{40, 254, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HexImage file = ReadIntelHex(c.text, kSettingsImageSize);
    ASSERT_EQ(file.error, HexError::kNone) << HexErrorText(file.error);
    const std::optional<OverlongSendString> found = FindOverlongSendString(file);
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (found) {
      EXPECT_EQ(*found, *c.found);
    }
  }
  // A whole exported image of erased entries and of 50-byte strings.
  std::vector<uint8_t> image(kSettingsImageSize, 0xFF);
  for (size_t at = kOffsetPayloadLength; at < image.size(); at += 2 * kScheduleRecordSize)
    image[at] = 50;
  EXPECT_FALSE(FindOverlongSendString(ReadIntelHex(WriteIntelHex(image), kSettingsImageSize)));
}

}  // namespace
