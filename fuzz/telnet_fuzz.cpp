// SPDX-License-Identifier: MIT
// The telnet layer a serial device server speaks (RFC 2217), fed what any
// server on the network may send, split into arbitrary chunks as reads
// return them.
//
// Input layout: byte 0 modulo 16 is the number c of chunk-size bytes that
// follow; those c bytes, used in turn, give each chunk's size (value + 1);
// everything after them is the received stream.
//
// Oracles: the split never changes the data nor whether the option was
// refused; answers owed and com-port replies wait within their bounds until
// taken, so what one take holds is the first of what a byte-by-byte decode
// (which never reaches a bound) gives, and below the bounds the split changes
// nothing at all; data never outgrows its input; and any data escaped for
// the wire decodes back to itself on a fresh decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "telnet_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

struct Decoded {
  Bytes data;
  Bytes answers;
  std::vector<telnet::ComPortReply> replies;
  bool refused = false;
};

Decoded DecodeInChunks(const Bytes& stream, const Bytes& chunkSizes) {
  telnet::Decoder decoder;
  Decoded out;
  size_t at = 0;
  size_t next = 0;
  Bytes buffer;
  while (at < stream.size()) {
    const size_t size =
        chunkSizes.empty() ? stream.size() : chunkSizes[next++ % chunkSizes.size()] + 1u;
    const size_t count = std::min(size, stream.size() - at);
    buffer.assign(stream.begin() + static_cast<std::ptrdiff_t>(at),
                  stream.begin() + static_cast<std::ptrdiff_t>(at + count));
    // Decoded in place, as the device does.
    const size_t got = decoder.Decode(buffer.data(), buffer.size(), buffer.data());
    Require(got <= count);
    out.data.insert(out.data.end(), buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(got));
    const Bytes answers = decoder.TakeAnswers();
    out.answers.insert(out.answers.end(), answers.begin(), answers.end());
    for (auto& reply : decoder.TakeComPortReplies()) out.replies.push_back(std::move(reply));
    at += count;
  }
  out.refused = decoder.comPortRefused();
  return out;
}

template <typename T>
bool IsPrefix(const std::vector<T>& part, const std::vector<T>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

template <typename T>
bool IsSubsequence(const std::vector<T>& part, const std::vector<T>& whole) {
  size_t at = 0;
  for (const T& item : whole)
    if (at < part.size() && part[at] == item) ++at;
  return at == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunkCount = std::min<size_t>(data[0] % 16, size - 1);
  const Bytes chunkSizes(data + 1, data + 1 + chunkCount);
  const Bytes stream(data + 1 + chunkCount, data + size);

  const Decoded whole = DecodeInChunks(stream, {});
  const Decoded split = DecodeInChunks(stream, chunkSizes);
  // One byte yields at most one reply or one answer: never near a bound.
  const Decoded each = DecodeInChunks(stream, {0});
  Require(split.data == whole.data && each.data == whole.data);
  Require(split.refused == whole.refused && each.refused == whole.refused);
  Require(whole.data.size() <= stream.size());
  Require(whole.replies.size() <= telnet::kMaxComPortReplies);
  Require(whole.answers.size() <= telnet::kMaxAnswerBytes && whole.answers.size() % 3 == 0);
  Require(IsPrefix(whole.replies, each.replies) && IsPrefix(whole.answers, each.answers));
  Require(IsSubsequence(split.replies, each.replies) && IsSubsequence(split.answers, each.answers));
  if (each.replies.size() <= telnet::kMaxComPortReplies &&
      each.answers.size() <= telnet::kMaxAnswerBytes) {
    Require(whole.replies == each.replies && split.replies == each.replies);
    Require(whole.answers == each.answers && split.answers == each.answers);
  }

  // Our own data through the wire form and back.
  const Bytes wire = telnet::Escape(stream.data(), stream.size());
  const Decoded back = DecodeInChunks(wire, chunkSizes);
  Require(back.data == stream);
  Require(back.answers.empty() && back.replies.empty());
  return 0;
}
