// SPDX-License-Identifier: MIT
// The words for a refused firmware file and a stopped upload, as the
// scripted upload prints them (the window's English file says the same:
// update_page_test).
#include "firmware_words.h"

#include <gtest/gtest.h>

#include <cerrno>

// Each row pairs a check result filled in by hand with the exact sentence expected for it, so no
// file is read here. An empty sentence stands for a file that can be used.
TEST(FirmwareWords, EachRefusalNamesItsReasonAndWhere) {
  using P = FirmwareFileProblem;
  // Sets only the problem and the size; a case that also needs an error number, last byte, block
  // offset or block count sets it on the returned copy.
  const auto check = [](P problem, uint64_t size) {
    FirmwareFileCheck c;
    c.problem = problem;
    c.size = size;
    return c;
  };
  FirmwareFileCheck unreadable = check(P::kUnreadable, 0);
  unreadable.osError = ENOENT;
  FirmwareFileCheck noEndMark = check(P::kNoEndMark, 4);
  noEndMark.lastByte = 0x0A;
  // The end mark is the file's last byte, so a size of 4097 puts it at byte 4096, and the sentence
  // must name that offset rather than the size.
  FirmwareFileCheck pastEnd = check(P::kRunsPastEnd, 4097);
  pastEnd.blockOffset = 3840;
  // kNone alone does not make a file usable: with two blocks the reason is empty, but the one-byte
  // row below, whose block count keeps its default, still gets a sentence.
  FirmwareFileCheck twoBlocks = check(P::kNone, 9);
  twoBlocks.blocks = 2;
  const struct {
    const char* name;
    FirmwareFileCheck check;
    const char* words;
  } cases[] = {
      {"usable", twoBlocks, ""},
      {"only the end mark", check(P::kNone, 1), "the file holds only the end mark and no block"},
      {"unreadable", unreadable, "the file cannot be read: No such file or directory"},
      {"no regular file", check(P::kNotAFile, 0), "not a regular file"},
      {"empty", check(P::kEmpty, 0), "the file is empty"},
      {"far too large", check(P::kTooLarge, uint64_t{1} << 40),
       "the file has 1099511627776 bytes; a firmware file has at most 1048576 bytes"},
      {"changed", check(P::kChanged, 7), "the file changed while it was read"},
      {"no memory", check(P::kNoMemory, 1048576), "not enough memory for its 1048576 bytes"},
      {"no end mark", noEndMark, "the last byte is 0x0A, not the end mark 0x59"},
      {"runs past the end", pastEnd, "the block at byte 3840 runs past the end mark at byte 4096"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirmwareFileReason(c.check), c.words);
  }
}

TEST(FirmwareWords, AStoppedUploadNamesTheBlocksOffset) {
  using O = FirmwareUpload::Outcome;
  // Every row is given offset 512, so kCompleted must yield an empty text even though an offset
  // comes with it.
  const struct {
    O outcome;
    const char* words;
  } cases[] = {
      {O::kCompleted, ""},
      {O::kRejected, "the boot loader refused the block at byte 512 five times in a row"},
      {O::kSilence, "the boot loader did not answer for 10 seconds at byte 512"},
      {O::kWriteFailed, "the port did not take the block at byte 512"},
      {O::kConnectionEnded, "the connection to the controller ended at byte 512"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(UploadStopReason(c.outcome, 512), c.words);
  }
  // A translation's own words and order; one that does not fit its
  // argument is shown as written, with the value after it.
  FirmwareWords words;
  words.rejected = "%d: refused";
  EXPECT_EQ(UploadStopReason(O::kRejected, 7, words), "7: refused");
  // The argument is a number, which %s cannot take, so the text must come out unformatted with "
  // (7)" appended and the offset is not lost.
  words.rejected = "refused %s";
  EXPECT_EQ(UploadStopReason(O::kRejected, 7, words), "refused %s (7)");
}
