// SPDX-License-Identifier: MIT
#include "firmware_image.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "boot_loader.h"
#include "read_exactly.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Answer() passes `answer != kAck` to NextBlock, so 0x11 is the sole acknowledgement. kNak has no
// special standing: 0x00 and 0xFF count as rejections in just the same way.
constexpr uint8_t kAck = 0x11;
constexpr uint8_t kNak = 0x15;

// 00 03 41 42 43 | 00 01 44 | 59: blocks at 0 (5 bytes) and 5 (3 bytes), L = 8.
const Bytes kTwoBlocks{0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0x01, 0x44, 0x59};

// Blocks of the largest payload the length bytes can give, so the image is
// longer than one length field could describe.
Bytes MultiBlockImage(const std::vector<uint16_t>& payloads) {
  // Each block is its payload length, high byte first, then the payload. The length leaves out its
  // own two bytes, so a payload of 65535 takes 65537 bytes in the file. The fill depends on the
  // index and on n, so the bytes vary along a block and the result is the same on each run.
  Bytes file;
  for (const uint16_t n : payloads) {
    file.push_back(static_cast<uint8_t>(n >> 8));
    file.push_back(static_cast<uint8_t>(n & 0xFF));
    for (uint32_t i = 0; i < n; ++i) file.push_back(static_cast<uint8_t>(i * 7 + n));
  }
  file.push_back(0x59);
  return file;
}

// The blocks take 65537 + 65537 + 12 bytes, which puts the end mark at index 131086. L counts the
// length bytes but not the end mark.
const Bytes kLargeImage = MultiBlockImage({65535, 65535, 10});  // L = 131086

// Shows at most 16 bytes, then the total size, so that a trace of the 131087-byte image stays
// readable.
std::string Hex(const Bytes& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < 16; ++i) {
    // Two hex digits, a space and the terminating null fill the four chars exactly.
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X ", bytes[i]);
    out += pair;
  }
  return bytes.size() > 16 ? out + "... (" + std::to_string(bytes.size()) + " bytes)" : out;
}

// Owns a fresh directory under the system's temporary path and removes it with its contents at the
// end of the scope. Copying is deleted because the first copy to be destroyed would take the files
// away from the other.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "schedutil-fw-XXXXXX").string();
    // mkdtemp replaces the X's in place, so path_ can be set only after this call.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    // With an error_code, a failed removal is reported there instead of being thrown out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string file = *this / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is handed to a load. Truncation lets the loops reuse one
    // name for contents of different lengths.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  std::filesystem::path path_;
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators take the raw bytes, whitespace included. A file that can't be opened
  // gives an empty result.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(AtmegaFwTest, LoadKeepsOnlyUsableFiles) {
  struct Case {
    const char* name;
    Bytes file;
    bool usable;
  };
  // A usable file ends in 0x59, and its chain of blocks lands exactly on that byte. In "chain runs
  // past L", L is 4 but the first block claims 5 + 2 = 7 bytes.
  const Case cases[] = {
      {"empty", {}, false},
      {"end mark only", {0x59}, true},
      {"two blocks", kTwoBlocks, true},
      {"empty payload between blocks", {0x00, 0x00, 0x00, 0x01, 0x41, 0x59}, true},
      {"chain runs past L", {0x00, 0x05, 0x41, 0x42, 0x59}, false},
      {"last byte not the end mark", {0x00, 0x01, 0x41, 0x5A}, false},
      {"end mark missing", {0x00, 0x01, 0x41}, false},
      {"single byte other than the end mark", {0x00}, false},
      // The chain reaches L - 1 and takes the end mark as its second length
      // byte: 0x0059 + 2 jumps far past L.
      {"landing at L-1, first block", {0x00, 0x59}, false},
      {"landing at L-1, after a block", {0x00, 0x00, 0x00, 0x59}, false},
      {"landing at L-1, high byte too", {0x00, 0x01, 0x41, 0xFF, 0x59}, false},
      {"largest length in a short file", {0xFF, 0xFF, 0x59}, false},
      {"several blocks past 65535 bytes", kLargeImage, true},
      {"same, one payload byte short", Bytes(kLargeImage.begin() + 1, kLargeImage.end()), false},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.file));
    FirmwareImage fw;
    ASSERT_EQ(fw.Load(folder.Write("case.bin", c.file).c_str()), c.usable);
    EXPECT_EQ(fw.HasImage(), c.usable);
    // The image keeps the end mark while Length() leaves it out: the nine bytes of kTwoBlocks give
    // an Image() of 9 bytes and a Length() of 8.
    if (c.usable) {
      EXPECT_TRUE(std::equal(fw.Image().begin(), fw.Image().end(), c.file.begin(), c.file.end()));
      EXPECT_EQ(fw.Length(), c.file.size() - 1);
    } else {
      EXPECT_TRUE(fw.Image().empty());
      EXPECT_EQ(fw.Length(), 0u);
    }
    EXPECT_EQ(fw.Offset(), 0u);
    EXPECT_EQ(fw.BlockLength(), 0u);
    EXPECT_EQ(fw.Rejections(), 0u);
    EXPECT_EQ(IsUsableFirmware(c.file), c.usable);
  }
}

// Where an unusable chain goes wrong, and how many blocks a usable one has:
// what the window's box and the scripted upload name.
TEST(AtmegaFwTest, EachChainSaysWhereItGoesWrongOrHowManyBlocksItHas) {
  using P = FirmwareFileProblem;
  // In these rows lastByte is set just for kNoEndMark and blockOffset just for kRunsPastEnd, where
  // it is the start of the block that overshoots. A chain with a problem reports 0 blocks, even if
  // some blocks before the bad one were sound.
  struct Case {
    const char* name;
    Bytes file;
    P problem;
    uint8_t lastByte;
    uint32_t blockOffset;
    uint32_t blocks;
  };
  // In "end mark missing" the chain overshoots as well, yet kNoEndMark is expected, so the last
  // byte is judged before the chain. The last row is read shifted: the first two lengths still
  // come out as FF FF, because each long payload begins with FF. That leads to 131074, where 0A
  // and the first payload byte 0A give 0x0A0A = 2570, far past the end.
  const Case cases[] = {
      {"empty", {}, P::kEmpty, 0, 0, 0},
      {"end mark only", {0x59}, P::kNone, 0, 0, 0},
      {"two blocks", kTwoBlocks, P::kNone, 0, 0, 2},
      {"several blocks past 65535 bytes", kLargeImage, P::kNone, 0, 0, 3},
      {"last byte not the end mark", {0x00, 0x01, 0x41, 0x5A}, P::kNoEndMark, 0x5A, 0, 0},
      {"end mark missing", {0x00, 0x01, 0x41}, P::kNoEndMark, 0x41, 0, 0},
      {"the first block runs past L", {0x00, 0x05, 0x41, 0x42, 0x59}, P::kRunsPastEnd, 0, 0, 0},
      {"the second block runs past L",
       {0x00, 0x01, 0x41, 0x00, 0x03, 0x42, 0x59},
       P::kRunsPastEnd,
       0,
       3,
       0},
      // The end mark taken as the second length byte: 0x0059 + 2 jumps past L.
      {"landing at L-1", {0x00, 0x00, 0x00, 0x59}, P::kRunsPastEnd, 0, 2, 0},
      // Two long blocks read one byte late, then the third's length from its data.
      {"one byte short at the start", Bytes(kLargeImage.begin() + 1, kLargeImage.end()),
       P::kRunsPastEnd, 0, 131074, 0},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.file));
    // Bytes in memory and the same bytes read from a file must give the same verdict, so both
    // checks go through one set of expectations.
    for (const FirmwareFileCheck& check :
         {CheckFirmwareBytes(c.file),
          FirmwareImage().LoadFile(folder.Write("c.bin", c.file).c_str())}) {
      EXPECT_EQ(check.problem, c.problem);
      EXPECT_EQ(check.size, c.file.size());
      EXPECT_EQ(check.lastByte, c.lastByte);
      EXPECT_EQ(check.blockOffset, c.blockOffset);
      EXPECT_EQ(check.blocks, c.blocks);
    }
    FirmwareImage fw;
    // The return value is left aside because BlockCount() must match for refused bytes too, where
    // it is 0.
    fw.LoadBytes(c.file);
    EXPECT_EQ(fw.BlockCount(), c.blocks);
  }
}

TEST(AtmegaFwTest, PathsThatAreNoReadableRegularFileAreUnusable) {
  ScratchFolder folder;
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder.bin");
  struct Case {
    const char* name;
    // Holds no value for the null path, since a std::string can't stand for a null pointer. The
    // loop turns it back into nullptr.
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"null path", std::nullopt},
      {"missing file", folder / "missing.bin"},
      {"directory", folder / "folder.bin"},
      // No writer ever opens it: the load must not wait for one.
      {"named pipe", fifo},
      {"character device", "/dev/zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareImage fw;
    // A good image is loaded first, so the checks below show that a refused path also drops what
    // was held before.
    ASSERT_TRUE(fw.Load(folder.Write("good.bin", kTwoBlocks).c_str()));
    EXPECT_FALSE(fw.Load(c.path ? c.path->c_str() : nullptr));
    EXPECT_FALSE(fw.HasImage());
    EXPECT_EQ(fw.Length(), 0u);
  }
}

TEST(AtmegaFwTest, FilesTooLongForSignedOffsetsAreRefusedWithoutReading) {
  // Sparse: the size says 2 GiB, the disk holds nothing, and nothing is read.
  ScratchFolder folder;
  const std::string path = folder / "huge.bin";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The shift binds tighter than the `|`, so the size is 2^31 + 1. Less the end mark that leaves
  // an L of 2^31, the first value that the int32_t result of NextBlock can't hold.
  ASSERT_EQ(ftruncate(fd, off_t{1} << 31 | 1), 0);
  close(fd);
  FirmwareImage fw;
  EXPECT_FALSE(fw.Load(path.c_str()));
  EXPECT_FALSE(fw.HasImage());
}

TEST(AtmegaFwTest, ReleaseAndReloadStartOver) {
  ScratchFolder folder;
  const std::string path = folder.Write("two.bin", kTwoBlocks);
  FirmwareImage fw;
  ASSERT_TRUE(fw.Load(path.c_str()));
  // Walked to the end, and a rejection after it, so that every counter has
  // moved before the reload.
  ASSERT_EQ(fw.NextBlock(false), 0);
  ASSERT_EQ(fw.NextBlock(false), 5);
  ASSERT_EQ(fw.NextBlock(false), 8);
  // Offset 8 equals L, so the walk is complete. A rejection here repeats that offset and is
  // counted, while BlockLength() still gives the last block's 3 bytes.
  ASSERT_EQ(fw.NextBlock(true), 8);
  EXPECT_EQ(fw.Offset(), 8u);
  EXPECT_EQ(fw.BlockLength(), 3u);
  EXPECT_EQ(fw.Rejections(), 1u);

  ASSERT_TRUE(fw.Load(path.c_str()));
  EXPECT_EQ(fw.Offset(), 0u);
  EXPECT_EQ(fw.BlockLength(), 0u);
  EXPECT_EQ(fw.Rejections(), 0u);
  // The next upload starts at block 0 rather than "completing" at once.
  ASSERT_EQ(fw.NextBlock(false), 0);
  EXPECT_EQ(fw.CurrentBlock().size(), 5u);

  fw.Release();
  EXPECT_FALSE(fw.HasImage());
  EXPECT_EQ(fw.Length(), 0u);
  // Nothing loaded: any answer finds the (empty) image sent, reading nothing.
  EXPECT_EQ(fw.NextBlock(false), 0);
  EXPECT_TRUE(fw.CurrentBlock().empty());
}

TEST(AtmegaFwTest, AFailedLoadLeavesNoImage) {
  // One example for each way the bytes can fail: nothing at all, a chain past the end, and a wrong
  // last byte.
  const Bytes unusable[] = {{}, {0x00, 0x05, 0x41, 0x42, 0x59}, {0x00, 0x01, 0x41, 0x5A}};
  for (const Bytes& file : unusable) {
    SCOPED_TRACE(Hex(file));
    FirmwareImage fw;
    ASSERT_TRUE(fw.LoadBytes(kTwoBlocks));
    // Starting the walk makes BlockLength() 5, so the zero expected below can come only from the
    // failed load clearing it.
    ASSERT_EQ(fw.NextBlock(false), 0);
    EXPECT_FALSE(fw.LoadBytes(file));
    EXPECT_FALSE(fw.HasImage());
    EXPECT_TRUE(fw.Image().empty());
    EXPECT_EQ(fw.Length(), 0u);
    EXPECT_EQ(fw.Offset(), 0u);
    EXPECT_EQ(fw.BlockLength(), 0u);
    EXPECT_TRUE(fw.CurrentBlock().empty());
  }
}

// What the update page does with each answer byte: abandon on -1, stop on a
// result not below L, otherwise write the current block.
struct Dialogue {
  std::vector<int32_t> results;
  std::vector<Bytes> writes;
  enum { kGoingOn, kCompleted, kAbandoned } end = kGoingOn;
};

Dialogue Answer(FirmwareImage& fw, const Bytes& answers) {
  Dialogue d;
  for (const uint8_t answer : answers) {
    // The answer lists must stop where the dialogue stops. An answer left over after completion or
    // abandonment fails the test.
    EXPECT_EQ(d.end, Dialogue::kGoingOn) << "answer after the end";
    const int32_t r = fw.NextBlock(answer != kAck);
    d.results.push_back(r);
    // -1 has to be tested before the comparison with Length(). Cast to uint32_t it becomes
    // 4294967295, which is not below any length and would pass for completion.
    if (r == -1) {
      d.end = Dialogue::kAbandoned;
    } else if (static_cast<uint32_t>(r) >= fw.Length()) {
      d.end = Dialogue::kCompleted;
    } else {
      EXPECT_EQ(fw.Offset(), static_cast<uint32_t>(r));
      const std::span<const uint8_t> block = fw.CurrentBlock();
      // The span is only a view, so the bytes are copied to keep a record of what was current at
      // this step.
      d.writes.emplace_back(block.begin(), block.end());
    }
  }
  return d;
}

Bytes Slice(const Bytes& file, size_t offset, size_t n) {
  // The range must lie within the file: offset + n may reach file.size() but not exceed it.
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
               file.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

// Takes its bytes by value and returns them, so calls can be nested. They read from the inside
// out: Repeat(Repeat({kAck}, kNak, 4), kAck, 1) is 11, four times 15, then 11.
Bytes Repeat(Bytes bytes, uint8_t answer, int times) {
  bytes.insert(bytes.end(), static_cast<size_t>(times), answer);
  return bytes;
}

TEST(AtmegaFwTest, NextBlockFollowsTheBootLoadersAnswers) {
  const Bytes block0{0x00, 0x03, 0x41, 0x42, 0x43};
  const Bytes block1{0x00, 0x01, 0x44};
  struct Case {
    const char* name;
    Bytes file;
    Bytes answers;
    std::vector<int32_t> results;
    std::vector<Bytes> writes;
    // The enum in Dialogue has no name of its own, so its type is taken from the member.
    decltype(Dialogue::end) end;
  };
  // Four rejections in a row each repeat the block and the fifth gives -1. After an
  // acknowledgement that makes five writes of block 0, the first one and four repeats. If the very
  // first answer is a rejection, it causes the first write and uses up one of the five, which
  // leaves four writes. With L = 0 the first result, 0, is already not below L, so nothing is
  // written whatever the answer.
  const Case cases[] = {
      {"every block acknowledged",
       kTwoBlocks,
       {kAck, kAck, kAck},
       {0, 5, 8},
       {block0, block1},
       Dialogue::kCompleted},
      {"one rejection repeats the block",
       kTwoBlocks,
       {kAck, 0x15, kAck, kAck},
       {0, 0, 5, 8},
       {block0, block0, block1},
       Dialogue::kCompleted},
      {"a rejection as the first answer still writes block 0 once",
       kTwoBlocks,
       {0x00, kAck, kAck},
       {0, 5, 8},
       {block0, block1},
       Dialogue::kCompleted},
      {"four rejections, 11, four more: the count restarts",
       kTwoBlocks,
       Repeat(Repeat(Repeat(Repeat({kAck}, kNak, 4), kAck, 1), 0xFF, 4), kAck, 1),
       {0, 0, 0, 0, 0, 5, 5, 5, 5, 5, 8},
       {block0, block0, block0, block0, block0, block1, block1, block1, block1, block1},
       Dialogue::kCompleted},
      {"the fifth rejection in a row abandons without a write",
       kTwoBlocks,
       Repeat({kAck}, kNak, 5),
       {0, 0, 0, 0, 0, -1},
       {block0, block0, block0, block0, block0},
       Dialogue::kAbandoned},
      {"a first rejection counts among the five",
       kTwoBlocks,
       Repeat({}, kNak, 5),
       {0, 0, 0, 0, -1},
       {block0, block0, block0, block0},
       Dialogue::kAbandoned},
      {"end mark only: 11 completes at once", {0x59}, {kAck}, {0}, {}, Dialogue::kCompleted},
      {"end mark only: 15 completes at once", {0x59}, {kNak}, {0}, {}, Dialogue::kCompleted},
      {"end mark only: 00 completes at once", {0x59}, {0x00}, {0}, {}, Dialogue::kCompleted},
      {"past 65535 bytes",
       kLargeImage,
       {kAck, kAck, kAck, kAck},
       {0, 65537, 131074, 131086},
       {Slice(kLargeImage, 0, 65537), Slice(kLargeImage, 65537, 65537),
        Slice(kLargeImage, 131074, 12)},
       Dialogue::kCompleted},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": answers " + Hex(c.answers));
    FirmwareImage fw;
    ASSERT_TRUE(fw.Load(folder.Write("case.bin", c.file).c_str()));
    const Dialogue d = Answer(fw, c.answers);
    EXPECT_EQ(d.results, c.results);
    EXPECT_EQ(d.writes, c.writes);
    EXPECT_EQ(d.end, c.end);
  }
}

TEST(AtmegaFwTest, RejectionsCountSinceTheLastAcknowledgement) {
  FirmwareImage fw;
  ASSERT_TRUE(fw.LoadBytes(kTwoBlocks));
  // Follows the state behind each result. Moving on to offset 5 sets the count back to 0. The
  // fifth rejection there returns -1 but leaves offset 5 and length 3 as they were, with the count
  // at 5.
  const struct {
    bool rejected;
    int32_t result;
    uint32_t offset, blockLength, rejections;
  } steps[] = {
      {false, 0, 0, 5, 0}, {true, 0, 0, 5, 1}, {true, 0, 0, 5, 2},
      {false, 5, 5, 3, 0}, {true, 5, 5, 3, 1}, {true, 5, 5, 3, 2},
      {true, 5, 5, 3, 3},  {true, 5, 5, 3, 4}, {true, -1, 5, 3, 5},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    EXPECT_EQ(fw.NextBlock(s.rejected), s.result);
    EXPECT_EQ(fw.Offset(), s.offset);
    EXPECT_EQ(fw.BlockLength(), s.blockLength);
    EXPECT_EQ(fw.Rejections(), s.rejections);
  }
}

TEST(AtmegaFwTest, ProgressCountsHundredsOfBytesInSixteenBits) {
  // The length is divided by 100, rounding down, and kept in 16 signed bits. 3276799 gives 32767,
  // the largest value that fits. 3276800 gives 32768, which wraps to -32768, and 6553600 gives
  // 65536, which wraps to 0.
  const struct {
    uint32_t length;
    int16_t maximum;
  } maxima[] = {{0, 0},           {99, 0},           {100, 1},          {131086, 1310},
                {3276799, 32767}, {3276800, -32768}, {3276900, -32767}, {6553600, 0}};
  for (const auto& m : maxima) {
    SCOPED_TRACE(m.length);
    EXPECT_EQ(ProgressMaximum(m.length), m.maximum);
  }
  EXPECT_EQ(ProgressPosition(0), 0);
  EXPECT_EQ(ProgressPosition(99), 0);
  EXPECT_EQ(ProgressPosition(65537), 655);
  // The last block of the 131086-byte image starts here, and its position already equals the
  // maximum of 1310 expected above.
  EXPECT_EQ(ProgressPosition(131074), 1310);
}

TEST(ReadExactlyTest, GathersPartialReadsAndReportsAShortEnd) {
  const Bytes sent{1, 2, 3, 4, 5, 6};
  for (const bool writerCloses : {false, true}) {
    SCOPED_TRACE(writerCloses ? "the writer stops one byte short" : "every byte comes");
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    // A pipe hands out what has arrived so far, so the reader sees two
    // partial reads before the rest.
    std::thread writer([&] {
      // The six bytes go out as 2, 2 and 2. In the short case five go out as 2, 2 and 1, and the
      // reader still asks for six.
      const size_t total = writerCloses ? sent.size() - 1 : sent.size();
      for (size_t done = 0; done < total; done += 2) {
        const size_t n = std::min<size_t>(2, total - done);
        if (write(pipeFds[1], sent.data() + done, n) != static_cast<ssize_t>(n)) std::abort();
        // The pause keeps the chunks apart. Without it they could pile up in the pipe and be taken
        // by a single read, and gathering partial reads would go untested.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // Closing the only write end is what gives the reader an end of file. In the short case it
      // would otherwise wait forever for the sixth byte.
      close(pipeFds[1]);
    });
    Bytes received(sent.size());
    const bool whole = ReadExactly(pipeFds[0], received);
    // The join comes before the read end is closed, because a write to a pipe with no reader
    // raises SIGPIPE. It also keeps the captured locals alive until the thread is done with them.
    writer.join();
    close(pipeFds[0]);
    EXPECT_EQ(whole, !writerCloses);
    if (whole) {
      EXPECT_EQ(received, sent);
    }
  }
}

TEST(SampleFirmwareTest, LoadsAndReachesTheSimulatedBootLoaderWhole) {
  // Read by a separate path from Load(), so that the expected bytes don't depend on the code under
  // test.
  const Bytes file = ReadFile(SCHEDUTIL_SAMPLE_FIRMWARE);
  FirmwareImage fw;
  ASSERT_TRUE(fw.Load(SCHEDUTIL_SAMPLE_FIRMWARE));
  ASSERT_EQ(fw.Length(), file.size() - 1);
  EXPECT_GE(fw.Length(), 2048u);

  sim::BootLoader loader;
  loader.Enter({}, "");
  // Each pass acknowledges the block before it. The walk ends when the result reaches L, which is
  // the offset of the end mark.
  int blocks = 0;
  for (int32_t r = fw.NextBlock(false); static_cast<uint32_t>(r) < fw.Length();
       r = fw.NextBlock(false)) {
    ASSERT_GE(r, 0);
    const std::span<const uint8_t> block = fw.CurrentBlock();
    // A whole block, length bytes included, is fed at once and must yield exactly one verdict.
    const std::vector<sim::BlockVerdict> verdicts = loader.Feed(block.data(), block.size());
    ASSERT_EQ(verdicts.size(), 1u) << "block at " << r;
    EXPECT_TRUE(verdicts[0].accepted);
    ++blocks;
  }
  EXPECT_EQ(loader.Leave(), 0u);
  // The boot loader must hold each byte of the file except the end mark, with the length bytes
  // still in place.
  EXPECT_EQ(loader.Image(), Slice(file, 0, file.size() - 1));
  EXPECT_EQ(blocks, 16);
}

// --- files of any size ---

// A file of `size` bytes that takes no disk space.
std::string SparseFile(const ScratchFolder& folder, const std::string& name, uint64_t size) {
  const std::string path = folder / name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Extending with ftruncate leaves a hole that reads as zeros. A failure aborts because gtest's
  // ASSERT macros can't be used in a function that returns a value.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
  close(fd);
  return path;
}

// The address space this process has mapped, in bytes.
rlim_t MappedBytes() {
  // The first field of statm is the total mapped size counted in pages, hence the multiplication
  // by the page size below.
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm || std::fscanf(statm, "%lu", &pages) != 1) std::abort();
  std::fclose(statm);
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Loads `path` in a child that may map only `headroom` bytes more than it
// has; the problem found, or -1 when the child did not end by itself (an
// abort, say).
int ProblemUnderAddressSpaceLimit(const std::string& path, rlim_t headroom) {
  // The limit is set in a child because it covers a whole process, and a lowered hard limit can't
  // in general be raised again. The test process itself stays unrestricted.
  const pid_t child = fork();
  if (child == 0) {
    // RLIMIT_AS caps the total address space, not just what is added, so the headroom goes on top
    // of what the child has mapped already.
    const rlim_t limit = MappedBytes() + headroom;
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(90);
    // As in the program, an exception that escapes the load ends the process.
    const FirmwareFileProblem problem = [&path]() noexcept {
      FirmwareImage fw;
      return fw.LoadFile(path.c_str()).problem;
    }();
    // The problem travels back as the exit status. _exit skips the exit handlers and the stdio
    // flush, so the child doesn't print test output inherited from its parent a second time.
    _exit(static_cast<int>(problem));
  }
  int status = 0;
  waitpid(child, &status, 0);
  // An exit status is between 0 and 255, so -1 can't be confused with a problem number.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FirmwareFileSizeTest, UnderAMemoryLimitALoadIsRefusedWithoutAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#endif
  ScratchFolder folder;
  struct Case {
    const char* name;
    std::string path;
    rlim_t headroom;
    FirmwareFileProblem problem;
  };
  // The sparse files far exceed the headroom, yet kTooLarge is expected and not kNoMemory: the
  // size has to be refused before memory for the contents is asked for.
  const Case cases[] = {
      {"2 GiB with 512 MiB to spare", SparseFile(folder, "2g.bin", uint64_t{1} << 31),
       rlim_t{512} << 20, FirmwareFileProblem::kTooLarge},
      {"2 GiB + 1 with 512 MiB to spare", SparseFile(folder, "2g1.bin", (uint64_t{1} << 31) + 1),
       rlim_t{512} << 20, FirmwareFileProblem::kTooLarge},
      {"1 TiB with 512 MiB to spare", SparseFile(folder, "1t.bin", uint64_t{1} << 40),
       rlim_t{512} << 20, FirmwareFileProblem::kTooLarge},
      // Within the cap, but the memory for its bytes is not there.
      {"1 MiB with 256 KiB to spare", SparseFile(folder, "1m.bin", kLargestFirmwareFile),
       rlim_t{256} << 10, FirmwareFileProblem::kNoMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProblemUnderAddressSpaceLimit(c.path, c.headroom), static_cast<int>(c.problem));
  }
}

// A usable file of exactly `size` bytes: the longest blocks, then the rest.
Bytes UsableFileOfSize(size_t size) {
  // size must be at least 1 for the end mark, as the subtraction below is unsigned. A size of 1
  // gives no blocks, just the mark.
  std::vector<uint16_t> payloads;
  size_t left = size - 1;  // the image, less the end mark
  while (left > 0) {
    // A block needs at least its two length bytes, so a longest block is taken only if it leaves
    // nothing or at least 2 bytes. For a file of 1 MiB, left starts at 1048575, which makes
    // fifteen blocks of 65537 bytes and a last one of 65520.
    const size_t block = left >= 65537 + 2 || left == 65537 ? 65537 : left;
    if (block < 2) std::abort();
    payloads.push_back(static_cast<uint16_t>(block - 2));
    left -= block;
  }
  return MultiBlockImage(payloads);
}

TEST(FirmwareFileSizeTest, EachRefusalSaysWhy) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "folder.bin");
  const Bytes atTheCap = UsableFileOfSize(kLargestFirmwareFile);
  const Bytes aboveTheCap = UsableFileOfSize(kLargestFirmwareFile + 1);
  // Confirms the built chain first, so that a failure in the "at the cap" row points to the load
  // and not to the builder.
  ASSERT_TRUE(IsUsableFirmware(atTheCap));
  struct Case {
    const char* name;
    std::string path;
    FirmwareFileProblem problem;
    uint64_t size;
    int osError;
  };
  // The size is reported for files that are refused as too large as well, but is 0 for a missing
  // path and for a folder. osError is set only where a system call's failure is the reason, here
  // ENOENT.
  const Case cases[] = {
      {"at the cap", folder.Write("cap.bin", atTheCap), FirmwareFileProblem::kNone, atTheCap.size(),
       0},
      {"one byte above the cap, a good chain all the same", folder.Write("above.bin", aboveTheCap),
       FirmwareFileProblem::kTooLarge, aboveTheCap.size(), 0},
      {"2 GiB, sparse", SparseFile(folder, "2g.bin", uint64_t{1} << 31),
       FirmwareFileProblem::kTooLarge, uint64_t{1} << 31, 0},
      {"1 TiB, sparse", SparseFile(folder, "1t.bin", uint64_t{1} << 40),
       FirmwareFileProblem::kTooLarge, uint64_t{1} << 40, 0},
      {"missing", folder / "missing.bin", FirmwareFileProblem::kUnreadable, 0, ENOENT},
      {"a folder", folder / "folder.bin", FirmwareFileProblem::kNotAFile, 0, 0},
      {"empty", folder.Write("empty.bin", {}), FirmwareFileProblem::kEmpty, 0, 0},
      {"no end mark", folder.Write("bad.bin", {0x00, 0x01, 0x41, 0x5A}),
       FirmwareFileProblem::kNoEndMark, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareImage fw;
    const FirmwareFileCheck check = fw.LoadFile(c.path.c_str());
    EXPECT_EQ(check.problem, c.problem);
    EXPECT_EQ(check.size, c.size);
    EXPECT_EQ(check.osError, c.osError);
    EXPECT_EQ(fw.HasImage(), c.problem == FirmwareFileProblem::kNone);
  }
  // Held in memory, the same cap.
  FirmwareImage fw;
  // The accepted bytes go in first, so the refusal after it meets an object that already holds an
  // image.
  EXPECT_TRUE(fw.LoadBytes(atTheCap));
  EXPECT_FALSE(fw.LoadBytes(aboveTheCap));
}

// The kernel's own files give a size that is not what they hold: the read
// must match the size the file had when opened.
TEST(FirmwareFileSizeTest, AFileThatDoesNotHoldItsSizeIsRefusedAsChanged) {
  const char* path = "/sys/devices/system/cpu/online";
  struct stat info {};
  // sysfs commonly gives a whole page as the size of such a file, while reading it returns a short
  // text like "0-3". The mismatch must be reported ahead of any verdict on the bytes themselves.
  if (stat(path, &info) != 0) GTEST_SKIP() << path << " is missing: no sysfs here";
  FirmwareImage fw;
  const FirmwareFileCheck check = fw.LoadFile(path);
  EXPECT_EQ(check.problem, FirmwareFileProblem::kChanged);
}

TEST(FirmwareFileSizeTest, RewindStartsTheWalkOverAndKeepsTheImage) {
  FirmwareImage fw;
  ASSERT_TRUE(fw.LoadBytes(kTwoBlocks));
  ASSERT_EQ(fw.NextBlock(false), 0);
  ASSERT_EQ(fw.NextBlock(false), 5);
  // The rejection leaves offset 5, block length 3 and a count of 1, so all three values have to
  // change for the zeros after Rewind().
  ASSERT_EQ(fw.NextBlock(true), 5);
  fw.Rewind();
  EXPECT_EQ(fw.Offset(), 0u);
  EXPECT_EQ(fw.BlockLength(), 0u);
  EXPECT_EQ(fw.Rejections(), 0u);
  // Unlike Release(), Rewind() leaves the image loaded, so the same upload can start again without
  // another load.
  EXPECT_EQ(fw.Length(), 8u);
  EXPECT_EQ(fw.NextBlock(false), 0);
  const std::span<const uint8_t> block = fw.CurrentBlock();
  // The current block includes its two length bytes: 00 03 41 42 43.
  EXPECT_EQ(Bytes(block.begin(), block.end()), Bytes(kTwoBlocks.begin(), kTwoBlocks.begin() + 5));
}

}  // namespace
