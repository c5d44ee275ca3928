// SPDX-License-Identifier: MIT
// The telnet layer of a serial device server that speaks the com-port
// option (RFC 2217): data bytes with 0xFF doubled, the option negotiation,
// and the com-port commands that set the line. Pure: no I/O, no clock.
//
// Thread safety: none; one decoding direction at a time (the device keeps
// it under its receive lock).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link_device.h"

namespace telnet {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kOptionBinary = 0;
constexpr uint8_t kOptionSuppressGoAhead = 3;
constexpr uint8_t kOptionComPort = 44;

// What a server can make the decoder hold, whatever it sends. A com-port
// subnegotiation is a few bytes (a speed answer, the longest we read, is 6);
// one that runs on is dropped whole. Replies and answers beyond their bounds
// are dropped until taken.
constexpr size_t kMaxSubnegotiation = 64;
constexpr size_t kMaxComPortReplies = 64;
constexpr size_t kMaxAnswerBytes = 3 * 64;

// Com-port commands from client to server; the server answers each with its
// code plus 100 and the value it put in force.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kServerReplyOffset = 100;

// One com-port subnegotiation from the server.
struct ComPortReply {
  uint8_t command = 0;  // the server's code (client code + 100)
  std::vector<uint8_t> value;
  bool operator==(const ComPortReply&) const = default;
};

// `data` as it goes on the wire: every 0xFF doubled.
std::vector<uint8_t> Escape(const uint8_t* data, size_t count);

// The com-port command for one setting, its value escaped.
std::vector<uint8_t> SetBaudRateCommand(uint32_t baudRate);
std::vector<uint8_t> SetDataSizeCommand(uint8_t bits);
// parity as in LineSettings: 0 none, 1 odd, 2 even, 3 mark, 4 space.
std::vector<uint8_t> SetParityCommand(uint8_t parity);
// stopBits as in LineSettings: 0 one, 1 one and a half, 2 two.
std::vector<uint8_t> SetStopSizeCommand(uint8_t stopBits);
// The four commands in order: speed, data size, parity, stop size.
std::vector<uint8_t> LineSettingsCommands(const LineSettings& settings);

// The value a server's answer to these settings carries, per command.
std::vector<ComPortReply> ExpectedReplies(const LineSettings& settings);

// The server's answers to the four settings commands, each matched to its
// command by code: the first answer to a command counts. Notifications
// (NOTIFY-LINESTATE, NOTIFY-MODEMSTATE) and whatever else comes are no
// answers.
class SettingsAnswers {
 public:
  explicit SettingsAnswers(const LineSettings& wanted);
  void Take(const std::vector<ComPortReply>& replies);
  // Every command has its answer.
  bool Complete() const;
  // An answer put another value in force than the one asked for.
  bool Refused() const;

 private:
  std::vector<ComPortReply> expected_;
  std::vector<bool> answered_;
  bool refused_ = false;
};

class Decoder {
 public:
  // What the client offers at connect: it will speak the com-port option
  // and binary, and asks the server for binary (no CR NUL stuffing). The
  // server's agreement to an offer is then taken without an answer.
  std::vector<uint8_t> Greeting();

  // Takes bytes as received, in any split, and writes the data bytes among
  // them to `out` (which may be `in`: output never overtakes input).
  // Returns the number of data bytes.
  size_t Decode(const uint8_t* in, size_t count, uint8_t* out);

  // Answers owed to the server's requests since the last call, at most
  // kMaxAnswerBytes; an option we do not know is refused once, however
  // often it is asked for.
  std::vector<uint8_t> TakeAnswers();
  // Com-port subnegotiations received since the last call, the first
  // kMaxComPortReplies of them.
  std::vector<ComPortReply> TakeComPortReplies();
  // The server refused the com-port option: it is a plain telnet server.
  bool comPortRefused() const { return comPortRefused_; }

 private:
  enum class State { kData, kIac, kVerb, kSub, kSubIac };
  void KeepInSubnegotiation(uint8_t byte);
  void Negotiate(uint8_t verb, uint8_t option);
  void EndSubnegotiation();
  void Answer(uint8_t verb, uint8_t option);

  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sub_;
  bool subTooLong_ = false;  // the subnegotiation in progress is dropped at its end
  std::vector<uint8_t> answers_;
  std::vector<ComPortReply> comPortReplies_;
  // Each option's state on either side as this side sees it; answering only
  // changes of state keeps two agreeing ends from looping.
  enum class Option : uint8_t { kOff, kOffered, kOn };
  Option local_[256] = {};
  Option remote_[256] = {};
  // Options we do not know, refused already on either side: a server that
  // asks again and again gets no more answers to fill the line with.
  std::bitset<256> refusedLocal_;
  std::bitset<256> refusedRemote_;
  bool comPortRefused_ = false;
};

}  // namespace telnet
