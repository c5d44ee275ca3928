// The telnet layer a serial device server speaks (RFC 2217), fed what any
// server on the network may send, split into arbitrary chunks as reads
// return them.
//
// Input layout: byte 0 modulo 16 is the number c of chunk-size bytes that
// follow; those c bytes, used in turn, give each chunk's size (value + 1);
// everything after them is the received stream.
//
// Oracles: the split never changes what comes out (data, answers owed,
// com-port replies); data never outgrows its input; and any data escaped
// for the wire decodes back to itself on a fresh decoder.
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
  while (at < stream.size()) {
    const size_t size = chunkSizes.empty() ? stream.size() : chunkSizes[next++ % chunkSizes.size()] + 1u;
    const size_t count = std::min(size, stream.size() - at);
    Bytes buffer(stream.begin() + static_cast<std::ptrdiff_t>(at),
                 stream.begin() + static_cast<std::ptrdiff_t>(at + count));
    // Decoded in place, as the device does.
    const size_t got = decoder.Decode(buffer.data(), buffer.size(), buffer.data());
    Require(got <= count);
    out.data.insert(out.data.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    const Bytes answers = decoder.TakeAnswers();
    out.answers.insert(out.answers.end(), answers.begin(), answers.end());
    for (auto& reply : decoder.TakeComPortReplies()) out.replies.push_back(std::move(reply));
    at += count;
  }
  out.refused = decoder.comPortRefused();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunkCount = std::min<size_t>(data[0] % 16, size - 1);
  const Bytes chunkSizes(data + 1, data + 1 + chunkCount);
  const Bytes stream(data + 1 + chunkCount, data + size);

  const Decoded whole = DecodeInChunks(stream, {});
  const Decoded split = DecodeInChunks(stream, chunkSizes);
  Require(split.data == whole.data);
  Require(split.answers == whole.answers);
  Require(split.replies == whole.replies);
  Require(split.refused == whole.refused);
  Require(whole.data.size() <= stream.size());

  // Our own data through the wire form and back.
  const Bytes wire = telnet::Escape(stream.data(), stream.size());
  const Decoded back = DecodeInChunks(wire, chunkSizes);
  Require(back.data == stream);
  Require(back.answers.empty() && back.replies.empty());
  return 0;
}
