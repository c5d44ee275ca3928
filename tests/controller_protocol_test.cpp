// SPDX-License-Identifier: MIT
// The controller state and its decoder, fed straight through the receive
// queue of a link that is not open, and what the decoder hands back; and the
// frames of every send operation, seen through the debug trace.
#include "controller_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_trace.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Builds a whole frame as the controller sends it. The 6 extra bytes are 0xF1, 0x59, the device
// byte and the code before the payload, and the checksum and 0xF2 after it. The checksum is the
// low seven bits of the sum of the bytes between 0xF1 and itself: an empty 'K' from device 1 gives
// 0x59 + 0x01 + 0x4B = 0xA5, so 0x25.
Bytes Reply(uint8_t device, uint8_t code, const Bytes& payload) {
  Bytes out(payload.size() + 6);
  frames::BuildFrame(out.data(), device, code, payload.data(), payload.size());
  return out;
}

Bytes Ident(uint8_t device) {
  Bytes payload(24, 0);
  const std::string name = "SCH-CTRL";
  std::copy(name.begin(), name.end(), payload.begin());
  payload[20] = 2;
  payload[23] = 1;
  return Reply(device, 0x40, payload);
}

// The payload is the entry number and 64 bytes of `fill`, 71 bytes once framed. `k` is not
// checked, so tests can also send numbers outside the table.
Bytes Entry(uint8_t k, uint8_t fill) {
  Bytes payload(65, fill);
  payload[0] = k;
  return Reply(0x01, 'J', payload);
}

class Decoder : public ::testing::Test {
 protected:
  void SetUp() override { controller.CreateLink(); }
  // Everything the decoder hands back is kept in `decoded`, in order.
  void Feed(const Bytes& bytes) {
    controller.link->QueueReceivedForTesting(bytes.data(), bytes.size());
    for (DecodedReply& reply : controller.ProcessReceived()) decoded.push_back(std::move(reply));
  }
  std::vector<DecodedReply> decoded;
  ControllerProtocol controller;
};

}  // namespace

// A new link starts without identification, device byte or `connected`, while schedule entries
// already read stay. Entry 3 on the wire is index 2 of the table.
TEST_F(Decoder, CreateLinkClearsTheIdentificationButKeepsTheTable) {
  Feed(Ident(0x07));
  Feed(Entry(3, 0x33));
  ASSERT_TRUE(controller.Identified());
  controller.connected = 1;
  controller.CreateLink();
  EXPECT_FALSE(controller.Identified());
  EXPECT_EQ(controller.DeviceByte(), 0);
  EXPECT_EQ(controller.connected, 0);
  EXPECT_EQ(Bytes(controller.identReply, controller.identReply + 30), Bytes(30, 0));
  EXPECT_EQ(controller.schedules[2].bytes[0], 0x33);
}

TEST_F(Decoder, IdentificationIsStoredWholeAndSetsTheDeviceByte) {
  Feed(Ident(0x07));
  EXPECT_EQ(Bytes(controller.identReply, controller.identReply + 30), Ident(0x07));
  EXPECT_EQ(controller.DeviceByte(), 0x07);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].code, 0x40);
  EXPECT_EQ(decoded[0].entry, 0);
}

TEST_F(Decoder, EntryRepliesFillTheTableOnlyInRangeButAlwaysReportTheirNumber) {
  const struct {
    uint8_t k;
    int index;  // -1: no entry changes
  } cases[] = {{1, 0}, {40, 39}, {0, -1}, {41, -1}, {255, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.k));
    ControllerProtocol before;
    // The table carries over from row to row, so each row compares with a copy taken just before
    // it: after the first row, index 0 already holds 0x81.
    std::copy(std::begin(controller.schedules), std::end(controller.schedules), before.schedules);
    decoded.clear();
    Feed(Entry(c.k, static_cast<uint8_t>(0x80 + c.k)));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].code, 'J');
    EXPECT_EQ(decoded[0].entry, c.k);
    for (int i = 0; i < kScheduleCount; ++i) {
      const uint8_t expected =
          i == c.index ? static_cast<uint8_t>(0x80 + c.k) : before.schedules[i].bytes[0];
      EXPECT_EQ(controller.schedules[i].bytes[0], expected) << "index " << i;
    }
  }
}

TEST_F(Decoder, SecondEntryReplyForTheSameEntryOverwritesTheFirst) {
  Feed(Entry(6, 0x11));
  Feed(Entry(6, 0x22));
  EXPECT_EQ(controller.schedules[5].bytes[63], 0x22);
}

TEST_F(Decoder, DeviceByteReportChangesTheNextCommandsDeviceByteOnly) {
  Feed(Ident(0x01));
  controller.connected = 1;
  // The payload is empty, so 0x09 can only come from the device byte of the frame itself.
  Feed(Reply(0x09, 'P', {}));
  EXPECT_EQ(controller.DeviceByte(), 0x09);
  EXPECT_EQ(controller.identReply[1], 0x59);
  EXPECT_EQ(controller.connected, 1);
}

TEST_F(Decoder, ClockRepliesAreStored) {
  // 'G' and 'F' replies land in the same seven bytes, kept raw in wire order: the year stays 0x18
  // (24) and is not turned into 2024 here.
  Feed(Reply(0x01, 'G', {0x18, 5, 17, 6, 13, 56, 58}));
  EXPECT_EQ(Bytes(controller.clockReply, controller.clockReply + 7),
            (Bytes{0x18, 5, 17, 6, 13, 56, 58}));
  Feed(Reply(0x01, 'F', {0x19, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(controller.clockReply[0], 0x19);
}

TEST_F(Decoder, ReportsComeBackWithTheirBytesEvenWhenEmpty) {
  // The first payload byte is the length of the data behind it. A length of 0 still gives a reply,
  // with an empty report.
  Feed(Reply(0x01, 'O', {0}));
  Feed(Reply(0x01, 'O', {3, 'a', 'b', 'c'}));
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_TRUE(decoded[0].report.empty());
  EXPECT_EQ(decoded[1].report, (Bytes{'a', 'b', 'c'}));
}

TEST_F(Decoder, TwoFramesAndAHalfGiveTwoRepliesAndKeepTheHalf) {
  Bytes batch = Reply(0x01, 'K', {});
  const Bytes h = Reply(0x01, 'H', {7});
  batch.insert(batch.end(), h.begin(), h.end());
  const Bytes third = Entry(2, 0x44);
  // Of the third frame's 71 bytes, 30 come now and 41 with the next Feed. The 30 must stay queued,
  // or the other 41 would arrive without their start byte and be skipped.
  batch.insert(batch.end(), third.begin(), third.begin() + 30);
  Feed(batch);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].code, 'K');
  EXPECT_EQ(decoded[1].code, 'H');
  EXPECT_EQ(decoded[0].entry, 0);
  EXPECT_EQ(decoded[1].entry, 7) << "a write's acknowledgement names its entry";
  EXPECT_EQ(controller.link->ReceivedLength(), 30u);
  Feed(Bytes(third.begin() + 30, third.end()));
  EXPECT_EQ(decoded.size(), 3u);
  EXPECT_EQ(controller.schedules[1].bytes[0], 0x44);
}

TEST_F(Decoder, SkippedBytesAreStepsWithCodeZero) {
  // The first step skips 0x00. The first 0xF1 is followed by another one instead of 0x59, so it is
  // skipped by itself, and the second starts a valid 'K' frame.
  Feed({0x00, 0xF1, 0xF1, 0x59, 0x01, 0x4B, 0x25, 0xF2});
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[0].code, 0);
  EXPECT_EQ(decoded[1].code, 0);
  EXPECT_EQ(decoded[2].code, 'K');
  EXPECT_EQ(controller.link->ReceivedLength(), 0u);
}

// Noise costs one step per run, not one per byte: a line full of it would
// otherwise hold the window's thread for a step (and a notice) per byte.
TEST(DecoderSkips, EverythingBeforeTheNextStartByteInOneStep) {
  const Bytes k = Reply(0x01, 'K', {});
  Bytes badEntry = Entry(3, 0x11);
  // Flips one bit of the checksum, the last byte but one. No later byte of this frame is 0xF1, so
  // a single skip reaches the next frame.
  badEntry[badEntry.size() - 2] ^= 0x01;
  const auto joined = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  // Each step's reply code, 0 for a step that skipped.
  const struct {
    const char* name;
    Bytes fed;
    std::vector<int> codes;
    size_t left;  // bytes still waiting for more
  } cases[] = {
      {"a thousand foreign bytes, then a frame", joined({Bytes(1000, 0x55), k}), {0, 'K'}, 0},
      {"foreign bytes and nothing else", Bytes(500, 0x00), {0}, 0},
      {"a frame with a bad checksum, then a frame", joined({badEntry, k}), {0, 'K'}, 0},
      {"foreign bytes up to a start byte that waits", joined({Bytes(300, 0x42), {0xF1}}), {0}, 1},
      {"start bytes that start nothing",
       joined({Bytes(7, 0xF1), k}),
       {0, 0, 0, 0, 0, 0, 0, 'K'},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerProtocol controller;
    std::vector<DecodedReply> decoded;
    std::vector<int> codes;
    size_t at = 0;
    while (at < c.fed.size()) {
      // DecodeStep returns how many bytes it used up, and 0 when the rest may still become a
      // frame, like the lone 0xF1 after 300 foreign bytes. Without the break on 0 the loop would
      // never end.
      const size_t step = controller.DecodeStep(c.fed.data() + at, c.fed.size() - at, &decoded);
      if (step == 0) break;
      at += step;
    }
    for (const DecodedReply& reply : decoded) codes.push_back(reply.code);
    // Seven 0xF1 in a row cost seven steps, because a skip stops at the next start byte and each
    // of them is one.
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(c.fed.size() - at, c.left);
  }
}

TEST_F(Decoder, ReplyMatchFinishesOnlyTheAwaitedCode) {
  controller.link->AwaitReplyForTesting('J');
  Feed(Reply(0x01, 'K', {}));
  EXPECT_FALSE(controller.link->JobAnswered());
  EXPECT_EQ(controller.link->AwaitedReply(), static_cast<uint32_t>('J'));
  Feed(Entry(1, 0));
  EXPECT_TRUE(controller.link->JobAnswered());
  EXPECT_EQ(controller.link->AwaitedReply(), 0u);
}

TEST_F(Decoder, WhileNothingWaitsNoReplyEndsAJob) {
  // Skipped bytes carry code 0, which is also what a factory reset's job
  // waits for; with no job in flight they must end none, nor a second 'J'
  // after the one that was awaited.
  std::vector<DecodedReply> decoded;
  const Bytes noise{0x00, 0x13};
  controller.DecodeStep(noise.data(), noise.size(), &decoded);
  controller.link->AwaitReplyForTesting('J');
  const Bytes entry = Entry(1, 0);
  controller.DecodeStep(entry.data(), entry.size(), &decoded);
  controller.DecodeStep(entry.data(), entry.size(), &decoded);
  // The awaited code is back to 0 by now and equals the code of this skip, so comparing the codes
  // alone would end a job that does not exist.
  controller.DecodeStep(noise.data(), noise.size(), &decoded);
  ASSERT_EQ(decoded.size(), 4u);
  EXPECT_FALSE(decoded[0].endedJob);
  EXPECT_TRUE(decoded[1].endedJob);
  EXPECT_FALSE(decoded[2].endedJob);
  EXPECT_FALSE(decoded[3].endedJob);
}

TEST(ControllerState, DisconnectWithoutALinkIsHarmless) {
  ControllerProtocol controller;
  // The first call finds neither link nor connection. The second shows that `connected` is cleared
  // even without a link to close.
  controller.Disconnect();
  controller.connected = 1;
  controller.Disconnect();
  EXPECT_EQ(controller.connected, 0);
  EXPECT_EQ(controller.SendProbe(), 0);
}

// std::tm counts years from 1900 and months and weekdays from 0, so 124 becomes 24 (0x18), month 4
// becomes 5 and Friday's 5 becomes 6. Day and time go over unchanged.
TEST(ControllerState, ClockBytesCountWeekdaysFromSundayAsOne) {
  std::tm friday{};
  friday.tm_year = 124;
  friday.tm_mon = 4;
  friday.tm_mday = 17;
  friday.tm_wday = 5;
  friday.tm_hour = 13;
  friday.tm_min = 56;
  friday.tm_sec = 58;
  uint8_t out[7];
  ControllerProtocol::ClockBytes(friday, out);
  EXPECT_EQ(Bytes(out, out + 7), (Bytes{0x18, 0x05, 0x11, 0x06, 0x0D, 0x38, 0x3A}));
  std::tm sunday = friday;
  sunday.tm_wday = 0;
  ControllerProtocol::ClockBytes(sunday, out);
  EXPECT_EQ(out[3], 1);
}

// --- send operations and the trace ---

class TracedSends : public ::testing::Test {
 protected:
  // The trace switch and sink outlive a single test, so TearDown must undo both; the sink holds
  // `this` and would otherwise be called on a destroyed fixture.
  void SetUp() override {
    SetDebugTrace(true);
    SetTraceSinkForTesting([this](std::string_view piece) {
      text += piece;
      ++pieces;
    });
  }
  void TearDown() override {
    SetTraceSinkForTesting(nullptr);
    SetDebugTrace(false);
  }
  std::string text;
  int pieces = 0;
};

// Each expected line gives the code, the frame's length in decimal and its bytes in hex. The 2000
// passed to SendRunEntry does not appear in its frame.
TEST_F(TracedSends, EverySendOperationTracesItsFrameEvenOnAClosedLink) {
  ControllerProtocol controller;
  controller.CreateLink();
  controller.identReply[1] = 0x59;
  controller.identReply[2] = 0x01;
  // Entry 7 is index 6. SendWriteEntry(7, 5, 1) sends number, offset and count and then this one
  // byte, hence 07 05 01 03.
  controller.schedules[6].bytes[5] = 0x03;
  const struct {
    const char* name;
    std::function<int()> send;
    std::string line;
  } cases[] = {
      {"probe carries device byte 0", [&] { return controller.SendProbe(); },
       "CDURNOComm::TxD [0x20][006] >> F1 59 00 20 79 F2\n"},
      {"read entry", [&] { return controller.SendReadEntry(5); },
       "CDURNOComm::TxD [0x2A][007] >> F1 59 01 2A 05 09 F2\n"},
      {"factory reset", [&] { return controller.SendFactoryReset(); },
       "CDURNOComm::TxD [0x10][007] >> F1 59 01 10 FF 69 F2\n"},
      {"run entry", [&] { return controller.SendRunEntry(3, 2000); },
       "CDURNOComm::TxD [0x22][007] >> F1 59 01 22 03 7F F2\n"},
      {"write entry", [&] { return controller.SendWriteEntry(7, 5, 1); },
       "CDURNOComm::TxD [0x28][010] >> F1 59 01 28 07 05 01 03 12 F2\n"},
      {"read clock", [&] { return controller.SendReadClock(); },
       "CDURNOComm::TxD [0x27][006] >> F1 59 01 27 01 F2\n"},
      {"query status", [&] { return controller.SendQueryStatus(); },
       "CDURNOComm::TxD [0x2C][006] >> F1 59 01 2C 06 F2\n"},
      {"rtc reset", [&] { return controller.SendRtcPreset(false); },
       "CDURNOComm::TxD [0x26][013] >> F1 59 01 26 00 00 00 01 00 00 00 01 F2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    text.clear();
    EXPECT_EQ(c.send(), 0) << "a closed link queues nothing";
    EXPECT_EQ(text, c.line);
  }
}

TEST_F(TracedSends, OutOfRangeEntriesSendAndTraceNothing) {
  ControllerProtocol controller;
  controller.CreateLink();
  // Entries run from 1 to 40. The third row starts inside the entry but reaches 60 + 5 = 65, one
  // past its 64 bytes, and the last asks for no bytes.
  for (auto [entry, offset, count] : {std::tuple{0, 0, 1}, {41, 0, 1}, {1, 60, 5}, {1, 0, 0}}) {
    EXPECT_EQ(controller.SendWriteEntry(entry, offset, count), 0);
  }
  EXPECT_EQ(controller.SendReadEntry(0), 0);
  EXPECT_EQ(controller.SendReadEntry(41), 0);
  EXPECT_TRUE(text.empty());
}

TEST_F(TracedSends, AFullEntryWriteIsOneHeadSeventyThreeBytesAndALineEnd) {
  ControllerProtocol controller;
  controller.CreateLink();
  controller.SendWriteEntry(1, 0, 64);
  // The frame has 6 bytes of framing, 3 for entry, offset and count, and 64 of data, 73 in all.
  // The sink is called once for the head, once per byte and once for the line end.
  EXPECT_EQ(pieces, 1 + 73 + 1);
  EXPECT_EQ(text.substr(0, 24), "CDURNOComm::TxD [0x28][0");
  EXPECT_NE(text.find("[073]"), std::string::npos);
}

TEST_F(TracedSends, AcceptedFramesShowTheirCodeLess0x40) {
  ControllerProtocol controller;
  controller.CreateLink();
  const Bytes ident = Ident(0x01);
  controller.link->QueueReceivedForTesting(ident.data(), ident.size());
  const Bytes entry = Entry(1, 0);
  controller.link->QueueReceivedForTesting(entry.data(), entry.size());
  controller.link->QueueReceivedForTesting("\x00", 1);
  controller.ProcessReceived();
  // Only the code in brackets is lowered: 0x40 shows as 0x00 and 'J' (0x4A) as 0x0A, while the
  // dump keeps the bytes as received.
  EXPECT_EQ(text.rfind("CDURNOFunc::RxD [0x00][030] >> F1 59 01 40", 0), 0u);
  EXPECT_NE(text.find("CDURNOFunc::RxD [0x0A][071] >> F1 59 01 4A 01"), std::string::npos);
  // The skipped byte leaves no line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

// A handler of a report may end the connection (the user's disconnect while
// the monitor shows data): the queue the report sat in goes with the link,
// while the report handed back owns its bytes, and the trace is whole.
TEST_F(TracedSends, AReportOutlivesTheLinkItCameOnAndIsTracedWhole) {
  ControllerProtocol controller;
  controller.CreateLink();
  const Bytes report = Reply(0x01, 'O', {3, 'a', 'b', 'c'});
  controller.link->QueueReceivedForTesting(report.data(), report.size());
  const std::vector<DecodedReply> decoded = controller.ProcessReceived();
  controller.Disconnect();
  EXPECT_FALSE(controller.link);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].report, (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(text.rfind("CDURNOFunc::RxD [0x0F][010] >> F1 59 01 4F 03 61 62 63 ", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

// Without arguments DebugTrace only tells whether tracing is on, as 1 or 0; with a format it also
// hands the text to the sink. The first checks need tracing to be off at the start, so a test that
// turns it on must turn it off again.
TEST(Trace, OffUntilTurnedOnAndSilentWhileOff) {
  std::string text;
  SetTraceSinkForTesting([&](std::string_view piece) { text += piece; });
  EXPECT_EQ(DebugTrace(), 0);
  EXPECT_EQ(DebugTrace("x%d", 1), 0);
  EXPECT_EQ(text, "");
  SetDebugTrace(true);
  EXPECT_EQ(DebugTrace(), 1);
  EXPECT_EQ(DebugTrace("x%d", 1), 1);
  EXPECT_EQ(text, "x1");
  SetDebugTrace(false);
  EXPECT_EQ(DebugTrace("x%d", 2), 0);
  EXPECT_EQ(text, "x1");
  // The sink refers to the local `text`, so it must be gone before the test returns.
  SetTraceSinkForTesting(nullptr);
}
