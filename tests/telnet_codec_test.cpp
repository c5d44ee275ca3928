// SPDX-License-Identifier: MIT
// The telnet layer of a serial device server: escaping, decoding in any
// split, negotiation answers, com-port subnegotiations, settings commands.
#include "telnet_codec.h"

#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;
using namespace telnet;

namespace {

// Decodes `in` cut into pieces of `step` bytes (0: all at once).
Bytes DecodeInSteps(Decoder& decoder, const Bytes& in, size_t step) {
  // The decoder carries its state from one call to the next, so a command cut by a piece boundary
  // is finished by a later piece. Empty input with step 0 makes the piece size 0, but the loop
  // then doesn't run, so it can't spin.
  Bytes out;
  const size_t piece = step == 0 ? in.size() : step;
  for (size_t at = 0; at < in.size(); at += piece) {
    // The last piece may be shorter: 7 bytes in steps of 3 give pieces of 3, 3 and 1.
    Bytes chunk(in.begin() + at, in.begin() + std::min(in.size(), at + piece));
    // Input and output are the same buffer, so this also checks that decoding in place works: a
    // write must not overtake bytes still to be read. The result n is the number of data bytes
    // kept at the front of the chunk.
    const size_t n = decoder.Decode(chunk.data(), chunk.size(), chunk.data());
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  return out;
}

}  // namespace

// 0xFF introduces a telnet command, so a data byte of that value has to be sent twice. Two of them
// become four on the wire, while other bytes, 0x00 included, pass unchanged.
TEST(TelnetCodec, EscapeDoublesEveryFF) {
  const struct {
    const char* name;
    Bytes in, wire;
  } cases[] = {
      {"no FF", {0xF1, 0x59, 0x00, 0x20, 0x79, 0xF2}, {0xF1, 0x59, 0x00, 0x20, 0x79, 0xF2}},
      {"an erased entry's bytes", {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"FF between data", {0x01, 0xFF, 0x02}, {0x01, 0xFF, 0xFF, 0x02}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Escape(c.in.data(), c.in.size()), c.wire);
  }
}

TEST(TelnetCodec, DecodeKeepsDataAndStripsCommandsInEverySplit) {
  const struct {
    const char* name;
    // The received bytes, then what remains as serial data once commands are stripped.
    Bytes in, data;
    Bytes answers;
    // Each reply is the command code and its value, without the option byte and with doubled FFs
    // undone: 0x00 0x00 0xFF 0xFF in the input is held as 0x00 0x00 0xFF.
    std::vector<ComPortReply> replies;
  } cases[] = {
      {"plain data", {0xF1, 0x59, 0xF2}, {0xF1, 0x59, 0xF2}, {}, {}},
      {"IAC IAC is one FF", {0x10, 0xFF, 0xFF, 0x20}, {0x10, 0xFF, 0x20}, {}, {}},
      {"NOP and GA vanish", {0x01, 0xFF, 241, 0x02, 0xFF, 249}, {0x01, 0x02}, {}, {}},
      {"com-port answer stripped and kept",
       {0x41, 0xFF, kSb, kOptionComPort, 101, 0x00, 0x00, 0x25, 0x80, 0xFF, kSe, 0x42},
       {0x41, 0x42},
       {},
       {{101, {0x00, 0x00, 0x25, 0x80}}}},
      {"escaped FF inside a subnegotiation",
       {0xFF, kSb, kOptionComPort, 101, 0x00, 0x00, 0xFF, 0xFF, 0xFF, kSe},
       {},
       {},
       {{101, {0x00, 0x00, 0xFF}}}},
      {"another option's subnegotiation dropped",
       {0xFF, kSb, 24, 1, 0xFF, kSe, 0x33},
       {0x33},
       {},
       {}},
      {"a stray command inside a subnegotiation ends it and data follows",
       {0xFF, kSb, kOptionComPort, 101, 0x00, 0xFF, 241, 0x33},
       {0x33},
       {},
       {{101, {0x00}}}},
      {"two subnegotiations back to back",
       {0xFF, kSb, kOptionComPort, 101, 0x00, 0x00, 0x25, 0x80, 0xFF, kSe, 0xFF, kSb,
        kOptionComPort, 102, 0x08, 0xFF, kSe},
       {},
       {},
       {{101, {0x00, 0x00, 0x25, 0x80}}, {102, {0x08}}}},
      {"unknown option offered: refused",
       {0xFF, kWill, 1, 0xFF, kDo, 1},
       {},
       {0xFF, kDont, 1, 0xFF, kWont, 1},
       {}},
      {"suppress go-ahead offered: accepted once",
       {0xFF, kWill, kOptionSuppressGoAhead, 0xFF, kWill, kOptionSuppressGoAhead},
       {},
       {0xFF, kDo, kOptionSuppressGoAhead},
       {}},
      // WONT turns an accepted option off once; a second WONT is no change,
      // and a new offer is accepted again.
      {"suppress go-ahead offered, withdrawn twice, offered again",
       {0xFF, kWill, kOptionSuppressGoAhead, 0xFF, kWont, kOptionSuppressGoAhead, 0xFF, kWont,
        kOptionSuppressGoAhead, 0xFF, kWill, kOptionSuppressGoAhead},
       {},
       {0xFF, kDo, kOptionSuppressGoAhead, 0xFF, kDont, kOptionSuppressGoAhead, 0xFF, kDo,
        kOptionSuppressGoAhead},
       {}},
      // The mirror for an option this side speaks: DO, DONT, DONT, DO.
      {"binary asked for, refused twice, asked again",
       {0xFF, kDo, kOptionBinary, 0xFF, kDont, kOptionBinary, 0xFF, kDont, kOptionBinary, 0xFF, kDo,
        kOptionBinary},
       {},
       {0xFF, kWill, kOptionBinary, 0xFF, kWont, kOptionBinary, 0xFF, kWill, kOptionBinary},
       {}},
  };
  for (const auto& c : cases) {
    // Pieces of one byte part each 0xFF from the byte after it; 2 and 3 move the cuts elsewhere.
    // For 10 FF FF 20, pieces of 2 are 10 FF and FF 20, so the escaped pair is split between
    // calls.
    for (size_t step : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      // Option states outlive a call, so each split needs a new decoder. With a shared one, the
      // option accepted in the first run would get no answer in the second.
      Decoder decoder;
      EXPECT_EQ(DecodeInSteps(decoder, c.in, step), c.data);
      EXPECT_EQ(decoder.TakeAnswers(), c.answers);
      EXPECT_EQ(decoder.TakeComPortReplies(), c.replies);
      EXPECT_TRUE(decoder.TakeAnswers().empty()) << "answers are handed out once";
    }
  }
}

TEST(TelnetCodec, OffersAreNotAnsweredAgainWhenTheServerAgrees) {
  Decoder decoder;
  // Binary is negotiated separately for each direction, hence both WILL and DO for it. The
  // com-port option is only offered from this side.
  EXPECT_EQ(decoder.Greeting(), (Bytes{0xFF, kWill, kOptionComPort, 0xFF, kWill, kOptionBinary,
                                       0xFF, kDo, kOptionBinary}));
  // These three commands match the three offers in the greeting. Answering an agreement as if it
  // were a new request could keep both ends confirming each other.
  const Bytes agreed = {0xFF,          kDo,  kOptionComPort, 0xFF,         kDo,
                        kOptionBinary, 0xFF, kWill,          kOptionBinary};
  DecodeInSteps(decoder, agreed, 0);
  EXPECT_TRUE(decoder.TakeAnswers().empty());
  EXPECT_FALSE(decoder.comPortRefused());

  // Later the server withdraws binary: the change is acknowledged.
  DecodeInSteps(decoder, {0xFF, kDont, kOptionBinary}, 0);
  // Only this side's direction was withdrawn, so a single WONT goes out and no DONT.
  EXPECT_EQ(decoder.TakeAnswers(), (Bytes{0xFF, kWont, kOptionBinary}));
}

TEST(TelnetCodec, AServerRefusingTheComPortOptionIsNoted) {
  Decoder decoder;
  // The greeting has to come first: it makes the DONT a reply to a pending offer, which needs no
  // answer. A DONT after an agreement is a change and is answered, as the test above shows.
  decoder.Greeting();
  DecodeInSteps(decoder, {0xFF, kDont, kOptionComPort}, 0);
  EXPECT_TRUE(decoder.comPortRefused());
  EXPECT_TRUE(decoder.TakeAnswers().empty()) << "a refused offer needs no answer";
}

TEST(TelnetCodec, SettingsCommandsCarryTheLineSettings) {
  const struct {
    const char* name;
    // The speed travels as four bytes, highest first: 9600 is 0x2580, sent as 00 00 25 80. In the
    // FF case three FFs follow one another: two are the escaped data byte, the third starts the
    // closing command. Parity goes out as the argument plus one, but stop sizes 0, 1 and 2 map to
    // 1, 3 and 2.
    Bytes command, expected;
  } cases[] = {
      {"9600", SetBaudRateCommand(9600), {0xFF, kSb, 44, 1, 0x00, 0x00, 0x25, 0x80, 0xFF, kSe}},
      {"a speed with an FF byte",
       SetBaudRateCommand(0x0001C2FF),
       {0xFF, kSb, 44, 1, 0x00, 0x01, 0xC2, 0xFF, 0xFF, 0xFF, kSe}},
      {"8 data bits", SetDataSizeCommand(8), {0xFF, kSb, 44, 2, 8, 0xFF, kSe}},
      {"no parity", SetParityCommand(0), {0xFF, kSb, 44, 3, 1, 0xFF, kSe}},
      {"even parity", SetParityCommand(2), {0xFF, kSb, 44, 3, 3, 0xFF, kSe}},
      {"space parity", SetParityCommand(4), {0xFF, kSb, 44, 3, 5, 0xFF, kSe}},
      {"one stop bit", SetStopSizeCommand(0), {0xFF, kSb, 44, 4, 1, 0xFF, kSe}},
      {"one and a half", SetStopSizeCommand(1), {0xFF, kSb, 44, 4, 3, 0xFF, kSe}},
      {"two stop bits", SetStopSizeCommand(2), {0xFF, kSb, 44, 4, 2, 0xFF, kSe}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.command, c.expected);
  }

  // 9600 8N1 in one go, and the answers a server gives when it took them.
  Bytes all;
  // Rows are picked by index, in the order speed, data size, parity, stop size. A row inserted
  // higher up in the table shifts these indices.
  for (const auto& part :
       {cases[0].expected, cases[2].expected, cases[3].expected, cases[6].expected})
    all.insert(all.end(), part.begin(), part.end());
  EXPECT_EQ(LineSettingsCommands(LineSettings{}), all);
  // Reply codes are the command codes plus 100, so command 1 is answered by 101. The values are
  // the ones sent.
  const std::vector<ComPortReply> answers = {
      {101, {0x00, 0x00, 0x25, 0x80}}, {102, {8}}, {103, {1}}, {104, {1}}};
  EXPECT_EQ(ExpectedReplies(LineSettings{}), answers);
}

// Whatever a server sends, the decoder holds a bounded amount: a
// subnegotiation that runs on is dropped whole at its end, replies and
// answers wait up to a bound until taken, an unknown option is refused once.
TEST(TelnetCodec, WhatAServerSendsIsHeldWithinBounds) {
  Decoder decoder;
  decoder.Greeting();
  Bytes runOn = {0xFF, kSb, kOptionComPort, 101};
  // The resize counts the four bytes already there, so the value is 99,996 bytes long. Pieces of
  // 4096 spread it over many calls, so the limit has to hold across them.
  runOn.resize(100000, 0x41);
  runOn.insert(runOn.end(), {0xFF, kSe, 0x33, 0xFF, kSb, kOptionComPort, 102, 8, 0xFF, kSe});
  EXPECT_EQ(DecodeInSteps(decoder, runOn, 4096), (Bytes{0x33}));
  EXPECT_EQ(decoder.TakeComPortReplies(), (std::vector<ComPortReply>{{102, {8}}}))
      << "the overlong one is dropped, the next one kept";

  Bytes notifications;
  // Taking i modulo 200 keeps the value below 0xFF, so it needs no escaping.
  for (int i = 0; i < 1000; ++i)
    notifications.insert(notifications.end(), {0xFF, kSb, kOptionComPort, 107,
                                               static_cast<uint8_t>(i % 200), 0xFF, kSe});
  DecodeInSteps(decoder, notifications, 0);
  const std::vector<ComPortReply> held = decoder.TakeComPortReplies();
  // This must stop the test on failure, because front() and back() need a filled vector.
  ASSERT_EQ(held.size(), kMaxComPortReplies);
  EXPECT_EQ(held.front(), (ComPortReply{107, {0}}));
  // The oldest replies are kept and later ones dropped. The expected value equals the index only
  // while the bound is at most 200, where the sent values start again at 0.
  EXPECT_EQ(held.back(), (ComPortReply{107, {static_cast<uint8_t>(kMaxComPortReplies - 1)}}));

  Bytes asked;
  for (int i = 0; i < 1000; ++i) asked.insert(asked.end(), {0xFF, kDo, 24, 0xFF, kWill, 24});
  DecodeInSteps(decoder, asked, 0);
  // From 2000 requests come six bytes: one refusal for each direction of option 24.
  EXPECT_EQ(decoder.TakeAnswers(), (Bytes{0xFF, kWont, 24, 0xFF, kDont, 24}));

  // Binary switched on and off without end: each change is answered, as
  // telnet wants (the first DO agrees to our offer and needs none), but only
  // so many answers wait.
  Bytes flapping;
  for (int i = 0; i < 1000; ++i)
    flapping.insert(flapping.end(), {0xFF, kDo, kOptionBinary, 0xFF, kDont, kOptionBinary});
  DecodeInSteps(decoder, flapping, 0);
  const Bytes answers = decoder.TakeAnswers();
  // Without a bound, 1999 of the 2000 commands would leave an answer of three bytes, 5997 in all.
  EXPECT_LE(answers.size(), kMaxAnswerBytes);
  // A command cut short at the bound would make the server read the next byte sent as its missing
  // part.
  EXPECT_EQ(answers.size() % 3, 0u) << "whole commands only";
  // The bound must leave room for two answers, since six bytes are read here.
  EXPECT_EQ(Bytes(answers.begin(), answers.begin() + 6),
            (Bytes{0xFF, kWont, kOptionBinary, 0xFF, kWill, kOptionBinary}));
}

TEST(TelnetCodec, SettingsAnswersAreMatchedToTheirCommands) {
  const std::vector<ComPortReply> asked = ExpectedReplies(LineSettings{});
  // The indices rely on ExpectedReplies keeping the order checked in the settings test above.
  const ComPortReply speed = asked[0], size = asked[1], parity = asked[2], stop = asked[3];
  const ComPortReply lineState{106, {0x60}}, modemState{107, {0x30}};
  // Same code as the stop size answer but another value than the 1 asked for, which counts as a
  // refusal.
  const ComPortReply twoStopBits{104, {2}};
  const struct {
    const char* name;
    std::vector<ComPortReply> replies;
    // Complete means that each of the four commands has an answer, whatever its value; refused
    // means that an answer differs from what was asked. Both can be true at once.
    bool complete, refused;
  } cases[] = {
      {"four answers as asked", {speed, size, parity, stop}, true, false},
      {"in another order", {stop, parity, speed, size}, true, false},
      {"four notifications are no answers",
       {lineState, modemState, lineState, modemState},
       false,
       false},
      {"notifications first, then the stop size refused",
       {lineState, modemState, lineState, modemState, speed, size, parity, twoStopBits},
       true,
       true},
      {"notifications between the answers",
       {speed, modemState, size, lineState, parity, stop},
       true,
       false},
      {"three answers: not complete", {speed, size, parity, modemState}, false, false},
      {"the first answer to a command counts",
       {speed, size, parity, stop, twoStopBits},
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsAnswers answers(LineSettings{});
    // One at a time, as they come from the line.
    for (const ComPortReply& reply : c.replies) answers.Take({reply});
    EXPECT_EQ(answers.Complete(), c.complete);
    EXPECT_EQ(answers.Refused(), c.refused);
  }
}
