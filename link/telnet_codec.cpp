// SPDX-License-Identifier: MIT
#include "telnet_codec.h"

namespace telnet {

namespace {

// Options this side agrees to perform when the server sends DO. Suppress-go-ahead is not among
// them, so a DO for it is answered WONT.
bool WeSpeak(uint8_t option) { return option == kOptionBinary || option == kOptionComPort; }
// Options the server may perform when it sends WILL. The com-port option is missing because the
// client is the side that offers it, so a server's WILL for it gets DONT.
bool WeAccept(uint8_t option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

// Only the value is escaped: a 255 inside it would otherwise read as the IAC that ends the
// subnegotiation. Speed 9600 (0x2580) becomes 255 250 44 1 0 0 37 128 255 240.
std::vector<uint8_t> Command(uint8_t code, std::vector<uint8_t> value) {
  std::vector<uint8_t> out = {kIac, kSb, kOptionComPort, code};
  const auto escaped = Escape(value.data(), value.size());
  out.insert(out.end(), escaped.begin(), escaped.end());
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

// Shifted by one because RFC 2217 keeps 0 for asking the current value: none (0) goes out as 1,
// even (2) as 3.
uint8_t ParityCode(uint8_t parity) { return static_cast<uint8_t>(parity + 1); }

// The wire codes do not follow the order of LineSettings: one and a half is 3, two is 2. Any value
// other than 1 or 2 goes out as one stop bit.
uint8_t StopSizeCode(uint8_t stopBits) {
  switch (stopBits) {
    case 1: return 3;
    case 2: return 2;
    default: return 1;
  }
}

// Most significant byte first, as the wire wants it: 115200 (0x0001C200) gives 0, 1, 194, 0.
std::vector<uint8_t> BigEndian(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

}  // namespace

std::vector<uint8_t> Escape(const uint8_t* data, size_t count) {
  std::vector<uint8_t> out;
  // Room for a few doubled bytes; more of them only cost a reallocation.
  out.reserve(count + 4);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(data[i]);
    if (data[i] == kIac) out.push_back(kIac);
  }
  return out;
}

std::vector<uint8_t> SetBaudRateCommand(uint32_t baudRate) {
  return Command(kSetBaudRate, BigEndian(baudRate));
}
std::vector<uint8_t> SetDataSizeCommand(uint8_t bits) { return Command(kSetDataSize, {bits}); }
std::vector<uint8_t> SetParityCommand(uint8_t parity) {
  return Command(kSetParity, {ParityCode(parity)});
}
std::vector<uint8_t> SetStopSizeCommand(uint8_t stopBits) {
  return Command(kSetStopSize, {StopSizeCode(stopBits)});
}

std::vector<uint8_t> LineSettingsCommands(const LineSettings& s) {
  std::vector<uint8_t> out;
  for (const auto& part : {SetBaudRateCommand(s.baudRate), SetDataSizeCommand(s.byteSize),
                           SetParityCommand(s.parity), SetStopSizeCommand(s.stopBits)})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The values stay unescaped, because the decoder has already undone the doubling in the replies
// they are compared with.
std::vector<ComPortReply> ExpectedReplies(const LineSettings& s) {
  return {
      {kSetBaudRate + kServerReplyOffset, BigEndian(s.baudRate)},
      {kSetDataSize + kServerReplyOffset, {s.byteSize}},
      {kSetParity + kServerReplyOffset, {ParityCode(s.parity)}},
      {kSetStopSize + kServerReplyOffset, {StopSizeCode(s.stopBits)}},
  };
}

// answered_ takes its size from expected_, so expected_ must stay declared first in the class.
SettingsAnswers::SettingsAnswers(const LineSettings& wanted)
    : expected_(ExpectedReplies(wanted)), answered_(expected_.size(), false) {}

void SettingsAnswers::Take(const std::vector<ComPortReply>& replies) {
  for (const ComPortReply& reply : replies) {
    for (size_t i = 0; i < expected_.size(); ++i) {
      if (reply.command != expected_[i].command || answered_[i]) continue;
      answered_[i] = true;
      // A differing value still counts as an answer, so Complete() and Refused() can both be true;
      // refused_ is never cleared again.
      if (reply.value != expected_[i].value) refused_ = true;
    }
  }
}

bool SettingsAnswers::Complete() const {
  for (bool answered : answered_)
    if (!answered) return false;
  return true;
}

bool SettingsAnswers::Refused() const { return refused_; }

// Marking the offers before they are sent lets Negotiate tell the server's agreement from a
// request of its own.
std::vector<uint8_t> Decoder::Greeting() {
  local_[kOptionComPort] = Option::kOffered;
  local_[kOptionBinary] = Option::kOffered;
  remote_[kOptionBinary] = Option::kOffered;
  return {kIac, kWill, kOptionComPort, kIac, kWill, kOptionBinary, kIac, kDo, kOptionBinary};
}

// The state outlives the call, so a sequence may be split anywhere: a 255 ending one batch and a
// 255 starting the next give one data byte. Each input byte yields at most one output byte, which
// is what makes decoding in place work.
size_t Decoder::Decode(const uint8_t* in, size_t count, uint8_t* out) {
  size_t produced = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = in[i];
    switch (state_) {
      case State::kData:
        if (byte == kIac)
          state_ = State::kIac;
        else
          out[produced++] = byte;
        break;
      case State::kIac:
        if (byte == kIac) {
          out[produced++] = kIac;
          state_ = State::kData;
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          state_ = State::kVerb;
        } else if (byte == kSb) {
          sub_.clear();
          subTooLong_ = false;
          state_ = State::kSub;
        } else {
          // NOP, GA, AYT and the like carry nothing for us.
          state_ = State::kData;
        }
        break;
      case State::kVerb:
        Negotiate(verb_, byte);
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == kIac)
          state_ = State::kSubIac;
        else
          KeepInSubnegotiation(byte);
        break;
      case State::kSubIac:
        if (byte == kIac) {
          KeepInSubnegotiation(kIac);
          state_ = State::kSub;
        } else {
          // IAC SE ends it; any other command inside is a broken sender's,
          // and ending here keeps the data that follows.
          EndSubnegotiation();
          state_ = State::kData;
        }
        break;
    }
  }
  return produced;
}

void Decoder::KeepInSubnegotiation(uint8_t byte) {
  if (sub_.size() < kMaxSubnegotiation)
    sub_.push_back(byte);
  else
    subTooLong_ = true;
}

void Decoder::Negotiate(uint8_t verb, uint8_t option) {
  switch (verb) {
    case kDo:
      if (!WeSpeak(option)) {
        // The bit is set after the first refusal, so a repeated DO for the same option queues
        // nothing.
        if (!refusedLocal_[option]) Answer(kWont, option);
        refusedLocal_.set(option);
      } else if (local_[option] != Option::kOn) {
        // From kOff the DO is the server's own request and needs a WILL; from kOffered it answers
        // our offer, and a reply could start a loop.
        if (local_[option] == Option::kOff) Answer(kWill, option);
        local_[option] = Option::kOn;
      }
      break;
    case kDont:
      if (option == kOptionComPort) comPortRefused_ = true;
      // Only an option in force is acknowledged. A DONT that turns down an offer is itself the
      // answer.
      if (local_[option] == Option::kOn) Answer(kWont, option);
      local_[option] = Option::kOff;
      break;
    case kWill:
      if (!WeAccept(option)) {
        if (!refusedRemote_[option]) Answer(kDont, option);
        refusedRemote_.set(option);
      } else if (remote_[option] != Option::kOn) {
        if (remote_[option] == Option::kOff) Answer(kDo, option);
        remote_[option] = Option::kOn;
      }
      break;
    case kWont:
      if (remote_[option] == Option::kOn) Answer(kDont, option);
      remote_[option] = Option::kOff;
      break;
  }
}

void Decoder::EndSubnegotiation() {
  // Needs the option byte and a command code; the value after them may be empty.
  if (!subTooLong_ && sub_.size() >= 2 && sub_[0] == kOptionComPort &&
      comPortReplies_.size() < kMaxComPortReplies)
    comPortReplies_.push_back({sub_[1], std::vector<uint8_t>(sub_.begin() + 2, sub_.end())});
  sub_.clear();
  subTooLong_ = false;
}

void Decoder::Answer(uint8_t verb, uint8_t option) {
  if (answers_.size() + 3 <= kMaxAnswerBytes) answers_.insert(answers_.end(), {kIac, verb, option});
}

std::vector<uint8_t> Decoder::TakeAnswers() {
  std::vector<uint8_t> out;
  // The swap leaves the member empty, so the bound in Answer() starts afresh.
  out.swap(answers_);
  return out;
}

std::vector<ComPortReply> Decoder::TakeComPortReplies() {
  std::vector<ComPortReply> out;
  out.swap(comPortReplies_);
  return out;
}

}  // namespace telnet
