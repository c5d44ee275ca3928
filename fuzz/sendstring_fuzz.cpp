// SPDX-License-Identifier: MIT
// The send-string notation fed arbitrary bytes, used two ways.
//
// As bytes: the first 200 (a long payload) and the first 50 (a record's
// payload, at the panel's capacity) must come back from their rendering in
// both modes.
//
// As a line: byte 0 is the capacity, the rest is the line as UTF-16 code
// units, low byte first (an odd last byte is dropped). The parse must agree
// with a plain reference that splits the line into a list of tokens, sums the
// checksum afresh at each CS and reads two-unit tokens with the C library's
// wcstol in the C locale; it must hold no more bytes than the capacity or the
// number of tokens, and a smaller capacity must give a prefix of it.
#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "send_string.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kLongPayload = 200;
constexpr size_t kRecordPayload = 50;

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

void RequireRoundTrip(const Bytes& bytes) {
  for (const bool textMode : {false, true})
    Require(ParseSendString(FormatSendString(bytes, textMode), bytes.size()) == bytes);
}

std::vector<std::u16string> SplitAtSpaces(std::u16string_view line) {
  std::vector<std::u16string> tokens(1);
  for (const char16_t unit : line) {
    if (unit == u' ')
      tokens.emplace_back();
    else
      tokens.back() += unit;
  }
  return tokens;
}

bool IsName(const std::u16string& token, std::u16string_view name) {
  if (token.size() != 2) return false;
  for (size_t i = 0; i < 2; ++i) {
    const char16_t unit = token[i];
    const auto upper =
        static_cast<char16_t>(unit >= u'a' && unit <= u'z' ? unit - u'a' + u'A' : unit);
    if (upper != name[i]) return false;
  }
  return true;
}

Bytes ReferenceParse(const std::vector<std::u16string>& tokens, size_t capacity) {
  Bytes out;
  for (size_t i = 0; i < std::min(capacity, tokens.size()); ++i) {
    const std::u16string& token = tokens[i];
    if (IsName(token, u"CS")) {
      unsigned sum = 0;
      for (size_t j = 1; j < out.size(); ++j) sum += out[j];
      out.push_back(static_cast<uint8_t>(sum % 256 & 0x7F));
    } else if (IsName(token, u"SP")) {
      out.push_back(0x20);
    } else if (IsName(token, u"CR")) {
      out.push_back(0x0D);
    } else if (IsName(token, u"LF")) {
      out.push_back(0x0A);
    } else if (token.size() == 1) {
      out.push_back(static_cast<uint8_t>(token[0]));
    } else if (token.size() == 2) {
      const wchar_t wide[] = {static_cast<wchar_t>(token[0]), static_cast<wchar_t>(token[1]),
                              L'\0'};
      out.push_back(static_cast<uint8_t>(std::wcstol(wide, nullptr, 16)));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reference's wcstol must see the C locale's white space.
  std::setlocale(LC_ALL, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RequireRoundTrip(Bytes(data, data + std::min(size, kLongPayload)));
  RequireRoundTrip(Bytes(data, data + std::min(size, kRecordPayload)));

  if (size == 0) return 0;
  const size_t capacity = data[0];
  std::u16string line;
  for (size_t i = 1; i + 1 < size; i += 2)
    line += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

  const std::vector<std::u16string> tokens = SplitAtSpaces(line);
  const Bytes parsed = ParseSendString(line, capacity);
  Require(parsed.size() <= capacity && parsed.size() <= tokens.size());
  Require(parsed == ReferenceParse(tokens, capacity));

  const Bytes whole = ParseSendString(line, tokens.size());
  Require(parsed.size() <= whole.size() && std::equal(parsed.begin(), parsed.end(), whole.begin()));
  return 0;
}
