// SPDX-License-Identifier: MIT
// The controller simulator, driven the way the utility drives a serial port:
// a raw client on the slave end writes frames and scans the replies.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "command_scanner.h"
#include "controller_sim.h"
#include "frames.h"
#include "running_clock.h"
#include "sim_command_line.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous: only a hang is meant to fail these waits.
constexpr milliseconds kReplyWait{5000};
// How long a test listens before it takes silence as the result. When nothing arrives the full
// time is spent, so each such check costs 300 ms. It is well below the two seconds of quiet that
// end boot mode.
constexpr milliseconds kSilenceWindow{300};
// The device byte the frame helpers put in unless told otherwise. A simulator started with default
// options answers to it.
constexpr uint8_t kDevice = 0x01;

// Owns a scratch directory. A failed creation leaves the path empty, which SimTest::Start checks
// before using it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sim_test.XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so it needs a writable string and
    // the final name is in pattern only after the call.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    // The overload with an error code is used so that a failed removal cannot throw out of the
    // destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  // Only joins the names; nothing is created, so it also serves for files and folders that the
  // code under test should make.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A frame without payload is six bytes. The probe for device 0, for example, is F1 59 00 20 79 F2:
// two lead bytes, device, code, checksum, end byte.
Bytes Fixed(uint8_t code, uint8_t device = kDevice) {
  Bytes frame(6);
  frames::BuildFixed(frame.data(), device, code);
  return frame;
}

// One payload byte goes between code and checksum, at index 4, which makes seven bytes. For most
// commands here it is the entry number.
Bytes WithByte(uint8_t code, uint8_t payload, uint8_t device = kDevice) {
  Bytes frame(7);
  frames::BuildFixed(frame.data(), device, code, true, payload);
  return frame;
}

// Nine bytes surround the data: two lead bytes, device, code, entry, offset, count, checksum and
// end byte. One data byte therefore makes a frame of 10. The count travels in a single byte, so
// callers must keep the data to 255 bytes.
Bytes EntryWrite(uint8_t entry, uint8_t offset, const Bytes& bytes) {
  Bytes frame(9 + bytes.size());
  frames::BuildEntryWrite(frame.data(), kDevice, entry, offset, static_cast<uint8_t>(bytes.size()),
                          bytes.data());
  return frame;
}

Bytes SetClock(const sim::ClockBytes& clock) {
  Bytes frame(frames::kClockLength);
  frames::BuildClock(frame.data(), kDevice, clock.data());
  return frame;
}

// Strips the four leading bytes and the two trailing ones. The frame must have at least six bytes,
// or the iterators would cross.
Bytes Payload(const Bytes& frame) { return Bytes(frame.begin() + 4, frame.end() - 2); }

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Polls `done` until it holds or the time runs out; the bound only catches hangs.
bool WaitFor(const std::function<bool()>& done, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // The condition is tested before the clock, so one that already holds succeeds even with a limit
  // of zero.
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// A serial client with nothing but termios raw mode: what the utility's port
// layer sees, without the utility.
class RawClient {
 public:
  // A failed open leaves fd_ at -1 and is seen through IsOpen. Non-blocking mode keeps reads and
  // writes from hanging, as waiting is done by poll. Raw mode matters because a terminal otherwise
  // echoes input and translates control characters, which would corrupt binary frames.
  explicit RawClient(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    termios mode{};
    tcgetattr(fd_, &mode);
    cfmakeraw(&mode);
    tcsetattr(fd_, TCSANOW, &mode);
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Requires the whole frame to be taken in one write. A failure is recorded and ends only this
  // function; the calling test goes on.
  void Write(const Bytes& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The next frame that ScanFrame accepts; bytes it skips are counted.
  std::optional<Bytes> NextFrame(milliseconds timeout = kReplyWait) {
    // Fixed once for the whole call, so a steady flow of rejected bytes cannot extend the wait.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      while (!buffer_.empty()) {
        const frames::ScanResult scan = frames::ScanFrame(buffer_.data(), buffer_.size());
        // Zero means the bytes so far may be the start of a frame, so the buffer is kept and more
        // input is awaited.
        if (scan.consume == 0) break;
        if (scan.accepted) {
          Bytes frame(buffer_.begin(), buffer_.begin() + static_cast<long>(scan.consume));
          buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(scan.consume));
          return frame;
        }
        // After a rejection only the first byte goes, and scanning starts again at the next one. A
        // real frame that begins inside the junk is found that way, and skipped_ counts exactly
        // the bytes thrown away.
        buffer_.erase(buffer_.begin());
        ++skipped_;
      }
      if (!ReadSome(deadline)) return std::nullopt;
    }
  }

  // Exactly `n` raw bytes, or fewer when the time runs out.
  Bytes NextBytes(size_t n, milliseconds timeout = kReplyWait) {
    const auto deadline = Clock::now() + timeout;
    while (buffer_.size() < n && ReadSome(deadline)) {
    }
    // Bytes beyond n stay in the buffer for the next call, so reading a single answer byte does
    // not lose what came with it.
    const size_t taken = std::min(n, buffer_.size());
    Bytes bytes(buffer_.begin(), buffer_.begin() + static_cast<long>(taken));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(taken));
    return bytes;
  }

  // Everything that arrives within the window.
  Bytes Collect(milliseconds window) {
    const auto deadline = Clock::now() + window;
    while (ReadSome(deadline)) {
    }
    // Hands over the whole buffer, including bytes an earlier call had read but not used, and
    // leaves it empty.
    Bytes bytes;
    bytes.swap(buffer_);
    return bytes;
  }

  // True once the line reports a hang-up: POLLHUP, end of file or EIO.
  bool SeesHangUp(milliseconds timeout = kReplyWait) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      // A failed poll, such as one interrupted by a signal, is retried until the deadline.
      if (::poll(&p, 1, 50) < 0) continue;
      if (p.revents & (POLLHUP | POLLERR)) return true;
      if (p.revents & POLLIN) {
        // Pending input is read and thrown away, otherwise it would keep poll returning at once.
        // Call this only when no further frame is wanted.
        uint8_t scratch[256];
        const ssize_t n = ::read(fd_, scratch, sizeof scratch);
        if (n == 0 || (n < 0 && errno == EIO)) return true;
      }
    }
    return false;
  }

  size_t Skipped() const { return skipped_; }

 private:
  // Waits for input and appends one chunk to buffer_. False covers the time running out, a poll
  // error, end of file and a hang-up with nothing left to read; callers treat them alike. Input
  // beyond 512 bytes waits in the kernel for the next call.
  bool ReadSome(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    // The cast drops fractions, so less than a millisecond left already counts as expired.
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0 || !(p.revents & POLLIN)) return false;
    uint8_t chunk[512];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.insert(buffer_.end(), chunk, chunk + n);
    return true;
  }

  int fd_ = -1;
  // Shared by NextFrame, NextBytes and Collect, so a test can switch between whole frames and raw
  // bytes without losing any.
  Bytes buffer_;
  size_t skipped_ = 0;
};

// Holds one simulator and one client on its line. Tests call Start themselves because most of them
// choose options first.
class SimTest : public testing::Test {
 protected:
  // A second Start within a test needs client_ and sim_ reset first, client before simulator. A
  // failed ASSERT leaves only Start, not the test that called it.
  void Start(sim::Options options = {}) {
    ASSERT_FALSE(dir_.Path().empty());
    std::string error;
    // Port number 3 makes the link COM3 in the test's own directory, so tests running side by side
    // do not share a name.
    sim_ = sim::ControllerSim::Start(dir_.Path(), 3, std::move(options), &error);
    ASSERT_TRUE(sim_) << error;
    client_.emplace(sim_->LinkPath());
    ASSERT_TRUE(client_->IsOpen()) << std::strerror(errno);
  }

  // Sends a command and returns the first frame that comes back. Without one
  // the test ends here (GoogleTest reports the exception as a failure).
  Bytes Ask(const Bytes& command) {
    client_->Write(command);
    std::optional<Bytes> reply = client_->NextFrame();
    if (!reply) throw std::runtime_error("no reply");
    return *reply;
  }

  // The order of these members matters. They are destroyed in reverse: the client closes its end,
  // the simulator stops and removes its link, and the directory goes last.
  TempDir dir_;
  std::unique_ptr<sim::ControllerSim> sim_;
  std::optional<RawClient> client_;
};

// Byte i is seed + 3 * i, cut to eight bits: with seed 0x40 the first bytes are 40, 43, 46.
// Neighbours differ, so data shifted by one byte does not compare equal.
ScheduleRecord Patterned(uint8_t seed) {
  ScheduleRecord record{};
  for (size_t i = 0; i < kScheduleRecordSize; ++i)
    record.bytes[i] = static_cast<uint8_t>(seed + i * 3);
  return record;
}

// A vector can be compared with == and is printed byte by byte when an expectation fails.
Bytes RecordBytes(const ScheduleRecord& record) {
  return Bytes(record.bytes, record.bytes + kScheduleRecordSize);
}

// ---- protocol ----

TEST_F(SimTest, ProbeWithAnyDeviceByteGetsTheIdentification) {
  sim::Options options;
  options.name = "TEST-BOX";
  options.version = {3, 1, 4, 1};
  options.deviceByte = 0x07;
  Start(options);

  // The payload is 24 bytes: the name in the first 20, padded with zeros, then the four version
  // bytes.
  Bytes expectedPayload(24, 0);
  std::memcpy(expectedPayload.data(), "TEST-BOX", 8);
  std::copy(options.version.begin(), options.version.end(), expectedPayload.begin() + 20);
  // Neither value is the controller's own 0x07. A client that does not know the device byte yet
  // must be able to probe, and it learns the byte from the reply.
  for (uint8_t probeDevice : {0x00, 0x33}) {
    SCOPED_TRACE(probeDevice);
    const Bytes reply = Ask(Fixed(frames::kCmdProbe, probeDevice));
    ASSERT_EQ(reply.size(), frames::kIdentLength);
    EXPECT_EQ(reply[2], 0x07);
    EXPECT_EQ(reply[3], frames::kReplyIdent);
    EXPECT_EQ(Payload(reply), expectedPayload);
  }
  EXPECT_EQ(sim_->CountReceived(frames::kCmdProbe), 2u);
}

TEST_F(SimTest, ReadEntryReturnsTheRecordSet) {
  Start();
  sim_->SetRecord(17, Patterned(0x40));
  const Bytes reply = Ask(WithByte(frames::kCmdReadEntry, 17));
  ASSERT_EQ(reply.size(), frames::kEntryReplyLength);
  EXPECT_EQ(reply[3], frames::kReplyEntry);
  EXPECT_EQ(reply[4], 17);
  // The entry number comes first in the payload, so the record runs from index 5 up to the
  // checksum.
  EXPECT_EQ(Bytes(reply.begin() + 5, reply.end() - 2), RecordBytes(Patterned(0x40)));
}

// Because untouched records differ, a reply taken from the wrong entry can be told apart. Byte 1
// follows the entry number: entry 30 gives 30 % 24 = 6.
TEST_F(SimTest, DefaultRecordsDifferPerEntry) {
  Start();
  EXPECT_NE(RecordBytes(sim_->Record(1)), RecordBytes(sim_->Record(2)));
  EXPECT_EQ(sim_->Record(5).bytes[1], 5);  // hour = entry % 24
  EXPECT_EQ(sim_->Record(30).bytes[1], 6);
}

TEST_F(SimTest, WriteEntryChangesOnlyTheBytesInRange) {
  Start();
  const ScheduleRecord before = Patterned(0x10);
  sim_->SetRecord(9, before);
  // Four bytes at offset 13 cover indexes 13 to 16; the bytes on either side must keep the
  // pattern.
  const Bytes written = {0x03, 'A', 'B', 'C'};
  const Bytes reply = Ask(EntryWrite(9, 13, written));
  ASSERT_EQ(reply.size(), 7u);
  EXPECT_EQ(reply[3], frames::kReplyWriteEntry);

  Bytes expected = RecordBytes(before);
  std::copy(written.begin(), written.end(), expected.begin() + 13);
  EXPECT_EQ(RecordBytes(sim_->Record(9)), expected);
  // Reads over the line as well, so the stored record and what a client sees are both checked.
  const Bytes readBack = Ask(WithByte(frames::kCmdReadEntry, 9));
  EXPECT_EQ(Bytes(readBack.begin() + 5, readBack.end() - 2), expected);
}

TEST_F(SimTest, WriteOutsideTheTableIsAnsweredButNotApplied) {
  Start();
  // Entries run from 1 to 40, so 0 and 41 fall outside. Offset 62 with 3 bytes would end at 65,
  // one past the 64-byte record, and 65 bytes from offset 0 do the same. The answer looks normal
  // in each case, so a client cannot tell from it that nothing was stored.
  const struct {
    uint8_t entry, offset;
    size_t count;
  } cases[] = {{0, 0, 1}, {41, 0, 1}, {5, 62, 3}, {5, 0, 65}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << int(c.entry) << " offset " << int(c.offset));
    const Bytes before = RecordBytes(sim_->Record(5));
    EXPECT_EQ(Ask(EntryWrite(c.entry, c.offset, Bytes(c.count, 0xEE)))[3],
              frames::kReplyWriteEntry);
    EXPECT_EQ(RecordBytes(sim_->Record(5)), before);
  }
}

TEST_F(SimTest, ClockKeepsRunningFromTheValueSet) {
  Start();
  // 2024-02-28, a Wednesday, one second before midnight: the tick crosses into a leap day.
  const sim::ClockBytes set = {24, 2, 28, 4, 23, 59, 59};
  const Bytes echoed = Ask(SetClock(set));
  EXPECT_EQ(echoed[3], frames::kReplySetClock);
  EXPECT_EQ(Payload(echoed), Bytes(set.begin(), set.end()));

  // Longer than one second, so at least one tick has passed when the clock is read.
  std::this_thread::sleep_for(milliseconds(1100));
  const Bytes read = Ask(Fixed(frames::kCmdReadClock));
  ASSERT_EQ(read[3], frames::kReplyReadClock);
  const sim::ClockBytes shown = {read[4], read[5], read[6], read[7], read[8], read[9], read[10]};
  // Any advance from 1 to 30 seconds is accepted, since a busy machine may read late. Each
  // candidate is computed with AdvanceClock, which has its own test against fixed values.
  bool matches = false;
  for (uint64_t seconds = 1; seconds <= 30 && !matches; ++seconds)
    matches = shown == sim::AdvanceClock(set, seconds);
  EXPECT_TRUE(matches) << "clock did not advance from the value set";
  // February 29 and weekday 5: the date went into the leap day, and the weekday moved on with it
  // from 4.
  EXPECT_EQ(shown[2], 29);
  EXPECT_EQ(shown[3], 5);
}

TEST_F(SimTest, ClockTakesTheZeroPresetAsItComes) {
  Start();
  const sim::ClockBytes preset = {0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(Payload(Ask(SetClock(preset))), Bytes(preset.begin(), preset.end()));
  const sim::ClockBytes now = sim_->Clock();
  // Only year, month, day and weekday are compared, because the seconds may already have moved on
  // since the clock was set.
  EXPECT_EQ(Bytes(now.begin(), now.begin() + 4), Bytes(preset.begin(), preset.begin() + 4));
}

// Clock bytes are year, month, day, weekday, hour, minute and second, with Sunday as weekday 1.
// February 28 leads to the 29th in year 24 but to March 1 in year 23, and weekday 7 wraps to 1.
TEST(RunningClock, AdvanceCarriesThroughTheCalendar) {
  const struct {
    sim::ClockBytes from;
    uint64_t seconds;
    sim::ClockBytes to;
  } cases[] = {
      {{24, 5, 17, 6, 13, 56, 58}, 1, {24, 5, 17, 6, 13, 56, 59}},
      {{24, 5, 17, 6, 13, 59, 59}, 1, {24, 5, 17, 6, 14, 0, 0}},
      {{24, 2, 28, 4, 23, 59, 59}, 1, {24, 2, 29, 5, 0, 0, 0}},
      {{23, 2, 28, 3, 23, 59, 59}, 1, {23, 3, 1, 4, 0, 0, 0}},
      {{24, 12, 31, 3, 23, 59, 59}, 1, {25, 1, 1, 4, 0, 0, 0}},
      {{24, 1, 6, 7, 0, 0, 0}, 86400, {24, 1, 7, 1, 0, 0, 0}},  // Saturday to Sunday
      {{0, 0, 0, 1, 23, 59, 59}, 1, {0, 0, 1, 2, 0, 0, 0}},     // the zero preset still ticks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "day " << int(c.from[2]) << " month " << int(c.from[1]));
    EXPECT_EQ(sim::AdvanceClock(c.from, c.seconds), c.to);
  }
}

TEST_F(SimTest, RunEntryAnswersThenReportsThePayload) {
  Start();
  // Byte 13 of a record gives the length of the payload that starts at byte 14. The record has
  // only 64 - 14 = 50 bytes from there, so a length of 200 is reported as 50. Length 0 still
  // produces a report, an empty one.
  const struct {
    uint8_t payloadLength;
    size_t reported;
  } cases[] = {{5, 5}, {0, 0}, {200, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.payloadLength));
    ScheduleRecord record = Patterned(0x30);
    record.bytes[13] = c.payloadLength;
    sim_->SetRecord(12, record);

    const Bytes answer = Ask(WithByte(frames::kCmdRunEntry, 12));
    ASSERT_EQ(answer.size(), 15u);
    EXPECT_EQ(answer[3], frames::kReplyRun);
    EXPECT_EQ(answer[4], 12);
    // The report is a second frame after the answer; the client must not take the first frame as
    // the whole reply.
    const std::optional<Bytes> report = client_->NextFrame();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)[3], frames::kReplyReport);
    ASSERT_EQ((*report)[4], c.reported);
    EXPECT_EQ(Bytes(report->begin() + 5, report->end() - 2),
              Bytes(record.bytes + 14, record.bytes + 14 + c.reported));
  }
}

TEST_F(SimTest, FactoryResetClearsEveryEntryAndAnswersOneForeignByte) {
  Start();
  client_->Write(WithByte(frames::kCmdFactoryReset, frames::kFactoryResetPayload));
  // Read as a raw byte, because it belongs to no frame and NextFrame would skip it.
  EXPECT_EQ(client_->NextBytes(1), Bytes{0x00});
  EXPECT_TRUE(client_->Collect(kSilenceWindow).empty());
  for (int entry = 1; entry <= kScheduleCount; ++entry)
    ASSERT_EQ(RecordBytes(sim_->Record(entry)), Bytes(kScheduleRecordSize, 0)) << entry;
}

// Commands with a foreign device byte get no answer, not even an error. Once the controller has
// reported 0x42, that same byte is accepted and comes back in the replies.
TEST_F(SimTest, CommandsForAnotherDeviceAreIgnoredUntilItsByteIsReported) {
  Start();
  client_->Write(WithByte(frames::kCmdReadEntry, 1, 0x42));
  EXPECT_TRUE(client_->Collect(kSilenceWindow).empty());

  sim_->SendDeviceByteReport(0x42);
  const std::optional<Bytes> report = client_->NextFrame();
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)[3], frames::kReplyDeviceByte);
  EXPECT_EQ((*report)[2], 0x42);
  EXPECT_EQ(Ask(WithByte(frames::kCmdReadEntry, 1, 0x42))[2], 0x42);
  // Device byte 0 is how send mode addresses a controller it never identified.
  EXPECT_EQ(Ask(WithByte(frames::kCmdRunEntry, 1, 0x00))[3], frames::kReplyRun);
}

TEST_F(SimTest, KeepsAnsweringAcrossManyOpensAndCloses) {
  Start();
  // Releases the fixture's client, so that each round is the only one on the line and its close is
  // a full close of the slave end.
  client_.reset();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // What the utility's port layer does around each session.
    RawClient client(sim_->LinkPath());
    ASSERT_TRUE(client.IsOpen());
    ASSERT_EQ(flock(client.Fd(), LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(ioctl(client.Fd(), TIOCEXCL), 0);
    client.Write(Fixed(frames::kCmdProbe, 0));
    const std::optional<Bytes> reply = client.NextFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[3], frames::kReplyIdent);
    // Exclusive mode belongs to the terminal, not to the descriptor. Left on, it could make the
    // open of the next round fail.
    ASSERT_EQ(ioctl(client.Fd(), TIOCNXCL), 0);
  }
}

TEST_F(SimTest, QueryStatusAnswersWithL) {
  Start();
  const Bytes reply = Ask(Fixed(frames::kCmdQueryStatus));
  EXPECT_EQ(reply.size(), 11u);
  EXPECT_EQ(reply[3], frames::kReplyStatus);
}

// Nothing is sent here: the frames arrive because the stream runs by itself, one about every 20
// ms.
TEST_F(SimTest, ReportsAreStreamedWhenAsked) {
  sim::Options options;
  options.streamReportsEveryMs = 20;
  Start(options);
  for (int i = 0; i < 3; ++i) {
    const std::optional<Bytes> report = client_->NextFrame();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)[3], frames::kReplyReport);
  }
}

TEST_F(SimTest, EveryFrameInAndOutIsLogged) {
  Start();
  Ask(Fixed(frames::kCmdProbe, 0));
  // Waits until the probe has been counted as received before the log is examined.
  ASSERT_TRUE(sim_->WaitForReceived(frames::kCmdProbe, 1, kReplyWait));
  std::vector<sim::LoggedFrame> traffic;
  // The log may also hold entries without bytes; only real frames are compared.
  for (const sim::LoggedFrame& frame : sim_->Log())
    if (!frame.bytes.empty()) traffic.push_back(frame);
  ASSERT_EQ(traffic.size(), 2u);
  EXPECT_FALSE(traffic[0].fromController);
  EXPECT_EQ(traffic[0].bytes, Fixed(frames::kCmdProbe, 0));
  EXPECT_TRUE(traffic[1].fromController);
  EXPECT_EQ(traffic[1].bytes[3], frames::kReplyIdent);
  // Equal times are allowed, as the answer can follow within the resolution of the clock.
  EXPECT_LE(traffic[0].time, traffic[1].time);
  EXPECT_EQ(sim_->BytesReceived(), Fixed(frames::kCmdProbe, 0));
}

// ---- faults ----

TEST_F(SimTest, SilentControllerReadsButNeverAnswers) {
  sim::Options options;
  options.faults.silent = true;
  Start(options);
  client_->Write(Fixed(frames::kCmdProbe, 0));
  // Proves that the probe was read, so the silence that follows is the fault at work and not a
  // lost command.
  EXPECT_TRUE(sim_->WaitForReceived(frames::kCmdProbe, 1, kReplyWait));
  EXPECT_TRUE(client_->Collect(kSilenceWindow).empty());

  // Replaces the whole set of faults on a running simulator; an empty set brings back normal
  // answers.
  sim_->SetFaults({});
  EXPECT_EQ(Ask(Fixed(frames::kCmdProbe, 0))[3], frames::kReplyIdent);
}

TEST_F(SimTest, GarbageBeforeTheReplyIsSkippedByTheScanner) {
  sim::Options options;
  options.faults.garbageBeforeReply = 5;
  Start(options);
  EXPECT_EQ(Ask(Fixed(frames::kCmdProbe, 0))[3], frames::kReplyIdent);
  EXPECT_EQ(client_->Skipped(), 5u);
}

TEST_F(SimTest, BadChecksumMakesTheScannerRejectTheReply) {
  sim::Options options;
  options.faults.badChecksum = true;
  Start(options);
  client_->Write(Fixed(frames::kCmdProbe, 0));
  // Takes the bytes raw, since NextFrame would throw the damaged reply away one byte at a time.
  Bytes reply = client_->NextBytes(frames::kIdentLength);
  ASSERT_EQ(reply.size(), frames::kIdentLength);
  EXPECT_EQ(frames::ScanFrame(reply.data(), reply.size()).consume, 1u);
  // The checksum is the byte before the end byte. Once it is corrected the frame is accepted, so
  // nothing else in the reply was damaged.
  reply[reply.size() - 2] = frames::Checksum(reply.data(), reply.size());
  EXPECT_TRUE(frames::ScanFrame(reply.data(), reply.size()).accepted);
}

// With a value of 2 the second and fourth answers go missing. The count runs over answers, so the
// order of the probes decides which ones are lost.
TEST_F(SimTest, DropEveryNthAnswer) {
  sim::Options options;
  options.faults.dropEvery = 2;
  Start(options);
  const bool expectAnswer[] = {true, false, true, false};
  for (bool answered : expectAnswer) {
    client_->Write(Fixed(frames::kCmdProbe, 0));
    if (answered) {
      EXPECT_TRUE(client_->NextFrame());
    } else {
      EXPECT_TRUE(client_->Collect(kSilenceWindow).empty());
    }
  }
}

// A stray answer: each write is answered by an 'H' that names no entry and
// then by its own, which names its entry.
TEST_F(SimTest, AStrayWriteAnswerComesBeforeTheWritesOwn) {
  sim::Options options;
  options.faults.strayWriteAnswer = true;
  Start(options);
  client_->Write(EntryWrite(7, 4, {0x01}));
  const std::optional<Bytes> stray = client_->NextFrame();
  const std::optional<Bytes> own = client_->NextFrame();
  ASSERT_TRUE(stray && own);
  EXPECT_EQ((*stray)[3], frames::kReplyWriteEntry);
  // Byte 4 names the entry. The stray answer has 0 there and the real one 7, which is the only way
  // to tell them apart by content, as both carry the same code.
  EXPECT_EQ((*stray)[4], 0);
  EXPECT_EQ((*own)[3], frames::kReplyWriteEntry);
  EXPECT_EQ((*own)[4], 7);
  EXPECT_EQ(sim_->Record(7).bytes[4], 0x01);
  // Other commands are answered once.
  EXPECT_EQ(Ask(Fixed(frames::kCmdProbe, 0))[3], frames::kReplyIdent);
  EXPECT_TRUE(client_->Collect(kSilenceWindow).empty());
}

// A controller that takes no write for one entry: the write is neither
// applied nor answered, and the other entries are written as usual.
TEST_F(SimTest, IgnoredWritesLeaveTheirEntryAloneUnanswered) {
  sim::Options options;
  options.faults.ignoreWritesTo = 7;
  Start(options);
  const ScheduleRecord before = Patterned(0x20);
  sim_->SetRecord(7, before);
  client_->Write(EntryWrite(7, 4, {0x01}));
  // The silence is followed by a check of the record: a write that was applied but left unanswered
  // would pass the first and fail the second.
  EXPECT_TRUE(client_->Collect(kSilenceWindow).empty());
  EXPECT_EQ(RecordBytes(sim_->Record(7)), RecordBytes(before));
  EXPECT_EQ(Ask(EntryWrite(8, 4, {0x01}))[3], frames::kReplyWriteEntry);
  EXPECT_EQ(sim_->Record(8).bytes[4], 0x01);
}

TEST_F(SimTest, ReplyDelayHoldsTheAnswerBack) {
  sim::Options options;
  options.faults.replyDelayMs = 200;
  Start(options);
  // Taken before the command is written, so the measured time can only be longer than the delay.
  // There is no upper bound, as a slow machine may add to it.
  const auto sent = Clock::now();
  Ask(Fixed(frames::kCmdProbe, 0));
  EXPECT_GE(Clock::now() - sent, milliseconds(200));
}

// The line can go away on request or by a fault after a set number of answers. The answer that
// triggers the fault must still arrive before the hang-up.
TEST_F(SimTest, HangUpMakesTheDeviceVanish) {
  for (bool byFault : {false, true}) {
    SCOPED_TRACE(byFault ? "hang-up after one answer" : "HangUp()");
    sim::Options options;
    if (byFault) options.faults.hangUpAfter = 1;
    Start(options);
    if (byFault) {
      EXPECT_EQ(Ask(Fixed(frames::kCmdProbe, 0))[3], frames::kReplyIdent);
    } else {
      sim_->HangUp();
    }
    EXPECT_TRUE(client_->SeesHangUp());
    // symlink_status looks at the link itself. A plain exists on the path would follow it and
    // report nothing there even if a dangling link had been left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(sim_->LinkPath())));
    client_.reset();
    sim_.reset();
  }
}

// ---- boot loader ----

class BootLoaderTest : public SimTest {
 protected:
  const Bytes kEntry = {0xFE, 0xC0, 0x40, 0xFD};
  // In both blocks the second byte equals the number of bytes after it, 3 here and 1 in the next.
  // These leading bytes are part of what is stored, not stripped from it.
  const Bytes kBlock0 = {0x00, 0x03, 0x41, 0x42, 0x43};
  const Bytes kBlock1 = {0x00, 0x01, 0x44};

  // Returns the single answer byte, or 0 when none comes within the reply wait. The tests expect
  // 0x11 for an accepted block and 0x15 for a rejected one, so 0 cannot be mistaken for either.
  uint8_t Send(const Bytes& bytes) {
    client_->Write(bytes);
    const Bytes answer = client_->NextBytes(1);
    return answer.empty() ? 0 : answer[0];
  }
};

TEST_F(BootLoaderTest, UploadIsAcknowledgedBlockByBlockAndStored) {
  sim::Options options;
  options.firmwareFile = dir_.File("firmware.bin");
  options.versionAfterUpload = std::array<uint8_t, 4>{3, 0, 0, 2};
  Start(options);
  EXPECT_EQ(Send(kEntry), 0x11);
  EXPECT_TRUE(sim_->InBootLoader());
  EXPECT_EQ(Send(kBlock0), 0x11);
  EXPECT_EQ(Send(kBlock1), 0x11);

  const Bytes image = {0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0x01, 0x44};
  EXPECT_EQ(sim_->FirmwareReceived(), image);
  // Read while boot mode is still on: the file must be complete once the last block is
  // acknowledged, not only after the restart.
  std::ifstream file(options.firmwareFile, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), image);
  EXPECT_TRUE(client_->Collect(kSilenceWindow).empty());

  // Two seconds of quiet end boot mode; frames are understood again.
  const auto deadline = Clock::now() + milliseconds(10000);
  // The limit of 10 seconds only catches a hang; normally the loop ends after about two seconds of
  // quiet.
  while (sim_->InBootLoader() && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(sim_->InBootLoader());
  // The controller restarted into what it took: it says so by its version.
  const Bytes identification = Ask(Fixed(frames::kCmdProbe, 0));
  ASSERT_EQ(identification.size(), frames::kIdentLength);
  EXPECT_EQ(identification[3], frames::kReplyIdent);
  // Four frame bytes and the 20-byte name come first, so the version is at indexes 24 to 27.
  EXPECT_EQ(Bytes(identification.begin() + 24, identification.begin() + 28), Bytes({3, 0, 0, 2}));
}

TEST_F(BootLoaderTest, AnEntryWithoutABlockKeepsTheOldVersion) {
  sim::Options options;
  options.versionAfterUpload = std::array<uint8_t, 4>{3, 0, 0, 2};
  Start(options);
  EXPECT_EQ(Send(kEntry), 0x11);
  const auto deadline = Clock::now() + milliseconds(10000);
  while (sim_->InBootLoader() && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(50));
  const Bytes identification = Ask(Fixed(frames::kCmdProbe, 0));
  ASSERT_EQ(identification.size(), frames::kIdentLength);
  EXPECT_EQ(Bytes(identification.begin() + 24, identification.begin() + 28), Bytes({2, 0, 0, 1}));
}

TEST_F(BootLoaderTest, RejectedBlockIsNotStoredAndCanBeResent) {
  sim::Options options;
  // The count applies to blocks, so the entry that comes first is acknowledged and does not use it
  // up.
  options.faults.bootRejections = 1;
  Start(options);
  EXPECT_EQ(Send(kEntry), 0x11);
  EXPECT_NE(Send(kBlock0), 0x11);
  EXPECT_TRUE(sim_->FirmwareReceived().empty());
  EXPECT_EQ(Send(kBlock0), 0x11);
  // The block was sent twice but must be stored once, from the accepted attempt.
  EXPECT_EQ(sim_->FirmwareReceived(), kBlock0);
}

// The answer pattern, then the rejection count: each block sent as an upload
// sends it (a rejected block again), its answer and what is stored. The
// entry itself is always acknowledged.
TEST_F(BootLoaderTest, AnswersFollowThePatternThenTheRejectionCount) {
  const Bytes b0 = kBlock0, b1 = kBlock1;
  // Letters are used up one per block: a answers 0x11, r answers 0x15, and the rejection count
  // starts after the last letter. With "ar" and 2, the first block is accepted; the second is
  // rejected once by the r and twice by the count, then accepted, giving 11 15 15 15 11.
  const struct {
    const char* pattern;
    unsigned rejections;
    std::vector<Bytes> sent;
    Bytes answers;
    Bytes stored;
  } cases[] = {
      {"", 0, {b0, b1}, {0x11, 0x11}, Joined({b0, b1})},
      {"raa", 0, {b0, b0, b1}, {0x15, 0x11, 0x11}, Joined({b0, b1})},
      {"rrrrarrrr",
       0,
       {b0, b0, b0, b0, b0, b1, b1, b1, b1, b1},
       {0x15, 0x15, 0x15, 0x15, 0x11, 0x15, 0x15, 0x15, 0x15, 0x11},
       Joined({b0, b1})},
      {"rrrrr", 0, {b0, b0, b0, b0, b0}, {0x15, 0x15, 0x15, 0x15, 0x15}, {}},
      {"ar", 2, {b0, b1, b1, b1, b1}, {0x11, 0x15, 0x15, 0x15, 0x11}, Joined({b0, b1})},
      {"", 1, {b0, b0, b1}, {0x15, 0x11, 0x11}, Joined({b0, b1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pattern \"" << c.pattern << "\" then " << c.rejections);
    // The loop starts a new simulator on the same link for each case, so the old client and
    // simulator must be gone first.
    client_.reset();
    sim_.reset();
    sim::Options options;
    options.faults.bootAnswers = c.pattern;
    options.faults.bootRejections = c.rejections;
    Start(options);
    ASSERT_EQ(Send(kEntry), 0x11);
    Bytes answers;
    for (const Bytes& block : c.sent) answers.push_back(Send(block));
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(sim_->FirmwareReceived(), c.stored);
  }
}

// 'h': the block is taken whole, and the line goes away instead of its
// answer, as when an adapter is pulled while the boot loader works.
TEST_F(BootLoaderTest, AnHInThePatternClosesTheLineInPlaceOfThatAnswer) {
  sim::Options options;
  options.faults.bootAnswers = "ah";
  Start(options);
  ASSERT_EQ(Send(kEntry), 0x11);
  EXPECT_EQ(Send(kBlock0), 0x11);
  // Written directly and not through Send, which would wait for an answer byte that never comes.
  client_->Write(kBlock1);
  EXPECT_TRUE(client_->SeesHangUp());
  EXPECT_EQ(sim_->FirmwareReceived(), Joined({kBlock0, kBlock1}));
}

TEST_F(BootLoaderTest, PatternStartsAgainAtEachEntryAndWhenTheFaultsChange) {
  Start();
  EXPECT_EQ(Send(kEntry), 0x11);
  EXPECT_EQ(Send(kBlock0), 0x11);
  sim::Faults faults;
  faults.bootAnswers = "r";
  // Changes the faults in the middle of an upload. The pattern applies from the next block on, and
  // the block stored before stays in the image.
  sim_->SetFaults(faults);
  EXPECT_EQ(Send(kBlock1), 0x15);
  EXPECT_EQ(Send(kBlock1), 0x11);
  EXPECT_EQ(sim_->FirmwareReceived(), Joined({kBlock0, kBlock1}));

  // Two seconds of quiet end boot mode; the next entry starts a new image.
  ASSERT_TRUE(WaitFor([&] { return !sim_->InBootLoader(); }, milliseconds(10000)));
  EXPECT_EQ(Send(kEntry), 0x11);
  // The pattern had been used up earlier; the new entry starts it again, so the first block is
  // rejected once more.
  EXPECT_EQ(Send(kBlock0), 0x15);
  EXPECT_EQ(Send(kBlock0), 0x11);
  // Holds only this block: the entry began a new image and dropped the two blocks of the one
  // before.
  EXPECT_EQ(sim_->FirmwareReceived(), kBlock0);
}

// ---- pacing ----

TEST_F(SimTest, PacedLineTakesTheTimeOfBothFrames) {
  sim::Options options;
  options.lineRate = 9600;
  Start(options);
  // Started before the write, so the measured span covers both directions. Only a lower bound is
  // checked, as scheduling can add time but not take it away.
  const auto sent = Clock::now();
  client_->Write(Fixed(frames::kCmdProbe, 0));
  ASSERT_EQ(client_->NextBytes(frames::kIdentLength).size(), frames::kIdentLength);
  const auto took = Clock::now() - sent;
  // 6 bytes in, 30 bytes out, 10 bits each: at least 37.5 ms on a real line.
  EXPECT_GE(took, std::chrono::microseconds((6 + 30) * 10 * 1'000'000LL / 9600));
}

// ---- lifetime and files ----

TEST_F(SimTest, LinkNamesTheDeviceUntilDestruction) {
  // A link left by an earlier run is replaced.
  fs::create_symlink("/dev/pts/does-not-exist", dir_.File("COM3"));
  // The link in place points nowhere, so Start must handle an existing name whose target is
  // missing.
  Start();
  const std::string link = sim_->LinkPath();
  EXPECT_EQ(link, dir_.File("COM3"));
  EXPECT_EQ(fs::read_symlink(link).string(), sim_->DevicePath());
  client_.reset();
  sim_.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(SimTest, RecordsFileSurvivesARestart) {
  sim::Options options;
  options.recordsFile = dir_.File("records.bin");
  Start(options);
  // Entry 40 is the last one, so its record also shows that the file reaches to the end of the
  // table.
  Ask(EntryWrite(40, 0, {0x7F, 1, 2, 3}));
  // The simulator is still running here: the file is expected to hold all records as soon as the
  // write is answered, without waiting for a shutdown.
  EXPECT_EQ(fs::file_size(options.recordsFile), kScheduleCount * kScheduleRecordSize);
  const Bytes written = RecordBytes(sim_->Record(40));
  // The first simulator has to be gone before the second opens the same file and link.
  client_.reset();
  sim_.reset();

  Start(options);
  EXPECT_EQ(RecordBytes(sim_->Record(40)), written);
  EXPECT_EQ(sim_->Record(40).bytes[0], 0x7F);
}

TEST_F(SimTest, RecordsFileOfTheWrongSizeIsRefusedAndKept) {
  const std::string path = dir_.File("records.bin");
  std::ofstream(path) << "short";
  sim::Options options;
  options.recordsFile = path;
  std::string error;
  // Calls the factory directly because the fixture's Start treats a failure as an error. The
  // message must name the file, and the five bytes must still be there, not overwritten with a
  // fresh table.
  EXPECT_FALSE(sim::ControllerSim::Start(dir_.Path(), 3, options, &error));
  EXPECT_NE(error.find("records.bin"), std::string::npos);
  EXPECT_EQ(fs::file_size(path), 5u);
}

// ---- command frames ----

TEST(CommandScanner, AcceptsEveryCommandAndResynchronises) {
  // consume is the frame length when accepted, 1 when the first byte is to be dropped, and 0 when
  // more input is needed. In these frames the checksum is the low seven bits of the sum of the
  // bytes between F1 and itself: for entry 5, 59 + 01 + 2A + 05 = 89, which gives 09. The reply
  // code case has a correct checksum, so its code alone rejects it. The short write announces two
  // bytes and needs 11, so ten are not enough.
  const struct {
    const char* name;
    Bytes data;
    size_t consume;
    bool accepted;
  } cases[] = {
      {"probe", {0xF1, 0x59, 0x00, 0x20, 0x79, 0xF2}, 6, true},
      {"read entry 5", {0xF1, 0x59, 0x01, 0x2A, 0x05, 0x09, 0xF2}, 7, true},
      {"factory reset", {0xF1, 0x59, 0x01, 0x10, 0xFF, 0x69, 0xF2}, 7, true},
      {"run entry 3", {0xF1, 0x59, 0x01, 0x22, 0x03, 0x7F, 0xF2}, 7, true},
      {"write entry", {0xF1, 0x59, 0x01, 0x28, 0x07, 0x05, 0x01, 0x03, 0x12, 0xF2}, 10, true},
      {"set clock",
       {0xF1, 0x59, 0x01, 0x26, 0x18, 0x05, 0x11, 0x06, 0x0D, 0x38, 0x3A, 0x33, 0xF2},
       13,
       true},
      {"write entry before its count", {0xF1, 0x59, 0x01, 0x28, 0x07, 0x05}, 0, false},
      {"write entry short of its bytes",
       {0xF1, 0x59, 0x01, 0x28, 0x07, 0x05, 0x02, 0x03, 0x12, 0xF2},
       0,
       false},
      {"reply code", {0xF1, 0x59, 0x01, 0x4B, 0x25, 0xF2}, 1, false},
      {"bad checksum", {0xF1, 0x59, 0x00, 0x20, 0x78, 0xF2}, 1, false},
      {"foreign byte", {0x00, 0xF1, 0x59}, 1, false},
      {"short", {0xF1, 0x00}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const frames::ScanResult scan = sim::ScanCommand(c.data.data(), c.data.size());
    EXPECT_EQ(scan.consume, c.consume);
    EXPECT_EQ(scan.accepted, c.accepted);
  }
}

// ---- command line ----

TEST(SimCommandLine, ReadsEveryOption) {
  // Mixes both spellings, "--com=4" and a value in the next argument, and gives the device byte in
  // hexadecimal. Each value differs from the others of its kind, so options stored in the wrong
  // field would show.
  const char* argv[] = {"schedutil-sim",
                        "--port-dir",
                        "/tmp/p",
                        "--com=4",
                        "--name",
                        "BOX",
                        "--version",
                        "1.2.3.4",
                        "--version-after-upload",
                        "1.2.3.5",
                        "--device-byte",
                        "0x2A",
                        "--line-rate",
                        "9600",
                        "--silent",
                        "--garbage",
                        "3",
                        "--bad-checksum",
                        "--delay",
                        "50",
                        "--drop-every",
                        "4",
                        "--hang-up-after",
                        "7",
                        "--boot-answers",
                        "rrrrar",
                        "--boot-rejections",
                        "2",
                        "--stream-reports",
                        "100",
                        "--records",
                        "r.bin",
                        "--firmware",
                        "f.bin",
                        "--log",
                        "l.txt"};
  sim::CommandLine line;
  std::string error;
  ASSERT_TRUE(sim::ParseCommandLine(std::size(argv), argv, &line, &error)) << error;
  EXPECT_EQ(line.portDir, "/tmp/p");
  EXPECT_EQ(line.com, 4);
  EXPECT_EQ(line.options.name, "BOX");
  EXPECT_EQ(line.options.version, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(line.options.versionAfterUpload, (std::array<uint8_t, 4>{1, 2, 3, 5}));
  EXPECT_EQ(line.options.deviceByte, 0x2A);
  EXPECT_EQ(line.options.lineRate, 9600u);
  EXPECT_TRUE(line.options.faults.silent);
  EXPECT_EQ(line.options.faults.garbageBeforeReply, 3u);
  EXPECT_TRUE(line.options.faults.badChecksum);
  EXPECT_EQ(line.options.faults.replyDelayMs, 50u);
  EXPECT_EQ(line.options.faults.dropEvery, 4u);
  EXPECT_EQ(line.options.faults.hangUpAfter, 7);
  EXPECT_EQ(line.options.faults.bootAnswers, "rrrrar");
  EXPECT_EQ(line.options.faults.bootRejections, 2u);
  EXPECT_EQ(line.options.streamReportsEveryMs, 100u);
  EXPECT_EQ(line.options.recordsFile, "r.bin");
  EXPECT_EQ(line.options.firmwareFile, "f.bin");
  EXPECT_EQ(line.options.logFile, "l.txt");
}

TEST(SimCommandLine, RefusesWhatItCannotUse) {
  // Covers a missing required option, numbers outside their range, a version with three parts or a
  // part above 255, and a name one byte too long for the 20-byte field. It also covers a switch
  // given a value, an unknown option, pattern letters that are foreign or upper case, and options
  // at the end with their value missing.
  const std::vector<std::vector<const char*>> cases = {
      {"--com", "3"},
      {"--port-dir", "/tmp/p"},
      {"--port-dir", "/tmp/p", "--com", "0"},
      {"--port-dir", "/tmp/p", "--com", "x"},
      {"--port-dir", "/tmp/p", "--com", "3", "--version", "1.2.3"},
      {"--port-dir", "/tmp/p", "--com", "3", "--version", "1.2.3.256"},
      {"--port-dir", "/tmp/p", "--com", "3", "--device-byte", "256"},
      {"--port-dir", "/tmp/p", "--com", "3", "--name", "A-NAME-OF-21-BYTES-XX"},
      {"--port-dir", "/tmp/p", "--com", "3", "--delay"},
      {"--port-dir", "/tmp/p", "--com", "3", "--silent=1"},
      {"--port-dir", "/tmp/p", "--com", "3", "--frobnicate"},
      {"--port-dir", "/tmp/p", "--com", "3", "--boot-answers", "arx"},
      {"--port-dir", "/tmp/p", "--com", "3", "--boot-answers", "A"},
      {"--port-dir", "/tmp/p", "--com", "3", "--boot-answers"},
  };
  for (const auto& args : cases) {
    // The first element stands for the program name, as in main; without it the parser would take
    // the first option for that name.
    std::vector<const char*> argv = {"schedutil-sim"};
    argv.insert(argv.end(), args.begin(), args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    sim::CommandLine line;
    std::string error;
    EXPECT_FALSE(sim::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line, &error));
    // A refusal without a message would leave the user of the command line with no reason.
    EXPECT_FALSE(error.empty());
  }
}

// Ties the help text to the answer bytes the boot loader tests expect, so that changing one
// without the other is noticed.
TEST(SimCommandLine, UsageTextTellsTheBootAnswerLetters) {
  const std::string text = sim::UsageText();
  EXPECT_NE(text.find("--boot-answers PATTERN"), std::string::npos) << text;
  EXPECT_NE(text.find("a accepts (0x11)"), std::string::npos) << text;
  EXPECT_NE(text.find("r rejects (0x15)"), std::string::npos) << text;
}

// ---- the program ----

class SimProcess {
 public:
  // Takes the arguments by value because posix_spawn wants pointers to writable strings, which
  // must stay alive and unmoved until the call returns. Standard output goes to a pipe for
  // ReadLine and standard error to a file. A failed pipe or spawn leaves pid_ at -1.
  explicit SimProcess(std::vector<std::string> args, const std::string& stderrFile) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the program apart from the copy made as its
    // standard output, since a duplicated descriptor does not inherit the flag.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Inserted before the pointers are collected, as an insertion moves the strings and would
    // leave earlier pointers dangling.
    args.insert(args.begin(), SCHEDUTIL_SIM_EXE);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, SCHEDUTIL_SIM_EXE, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Only the read end is kept. With the write end closed here, a read reports end of file once
    // the program has ended.
    stdout_ = out[0];
  }
  // Kills and reaps the program if Wait has not already done so, which covers tests that return
  // early on a failed ASSERT.
  ~SimProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  std::optional<std::string> ReadLine(milliseconds timeout = kReplyWait) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      // A line is handed out without its newline, and what follows stays in pending_. This is
      // checked before polling, because one read may bring several lines and poll would not report
      // the ones already taken.
      if (const size_t end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd p{stdout_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char chunk[256];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      // At end of file an unfinished last line is not returned; it remains in pending_.
      if (n <= 0) return std::nullopt;
      pending_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Call only while the program runs. Wait sets pid_ to -1, and kill takes that as every process
  // the caller may signal.
  void Signal(int signal) { ::kill(pid_, signal); }

  // The exit status, or nullopt if it has not ended in time.
  std::optional<int> Wait(milliseconds timeout = kReplyWait) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Marks the process as reaped, so the destructor does not signal a number the system may
        // have given to another process.
        pid_ = -1;
        // An end by signal is shown as 128 plus its number, as shells do, so it cannot be confused
        // with a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string pending_;
};

TEST(SimProgram, ServesUntilSigtermThenRemovesItsLink) {
  TempDir dir;
  // The directory does not exist yet, so the program has to create it along with the link.
  const std::string portDir = dir.File("ports");
  const std::string logFile = dir.File("stderr.txt");
  SimProcess program({"--port-dir", portDir, "--com", "7", "--name", "CLI-BOX"}, logFile);

  const std::optional<std::string> device = program.ReadLine();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->rfind("/dev/pts/", 0), 0u) << *device;
  // Printed after the device path; from here on the test relies on the link being in place.
  EXPECT_EQ(program.ReadLine(), "ready");
  const std::string link = portDir + "/COM7";
  EXPECT_EQ(fs::read_symlink(link).string(), *device);

  {
    // Lives in its own block so that the line is closed before the program is told to stop.
    RawClient client(link);
    ASSERT_TRUE(client.IsOpen());
    client.Write(Fixed(frames::kCmdProbe, 0));
    const std::optional<Bytes> reply = client.NextFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[3], frames::kReplyIdent);
    EXPECT_EQ(std::string(reply->begin() + 4, reply->begin() + 11), "CLI-BOX");
  }

  program.Signal(SIGTERM);
  // An exit status of 0 shows that the program handled the signal and ended by itself; being
  // killed by SIGTERM would give 128 + 15 = 143.
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  std::ifstream log(logFile);
  const std::string logged{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  // The log is read after the exit, so it is complete. Arrows give the direction: "<-" marks the
  // probe the program received, "->" the reply it sent.
  EXPECT_NE(logged.find(" <- F1 59 00 20 79 F2"), std::string::npos) << logged;
  EXPECT_NE(logged.find(" -> F1 59 01 40 "), std::string::npos) << logged;
}

// Status 2 sets a wrong command line apart from a run that ended normally with 0.
TEST(SimProgram, BadArgumentsExitWithTwo) {
  TempDir dir;
  SimProcess program({"--com", "x"}, dir.File("stderr.txt"));
  EXPECT_EQ(program.Wait(), 2);
}

}  // namespace
