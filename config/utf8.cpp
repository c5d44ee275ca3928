// SPDX-License-Identifier: MIT
#include "utf8.h"

namespace {

// Decodes UTF-8 strictly, one sequence at a time, and turns outside bytes into valid UTF-8.
// SanitizeUtf8 and IsValidUtf8 walk the text with DecodeAt, moving on by the length it reports,
// while Utf16LeToUtf8 joins 16-bit units and writes them through AppendUtf8. The counting and
// cutting functions do not decode; they only tell lead bytes from continuation bytes.
struct Decoded {
  char32_t codePoint;
  size_t length;  // bytes taken: the sequence, or the invalid subpart
  bool valid;
};

// Table 3-7 of the Unicode standard: the second byte's range depends on the
// lead byte, which is what rules out overlong forms, surrogates and values
// above U+10FFFF.
Decoded DecodeAt(std::string_view s, size_t at) {
  // The caller keeps `at` inside the text; only the bytes after the lead are checked against its
  // end.
  const auto lead = static_cast<unsigned char>(s[at]);
  if (lead < 0x80) return {lead, 1, true};
  size_t trailing;
  char32_t cp;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    cp = lead & 0x0F;
    // E0 A0 80 is U+0800, the first value that needs three bytes; ED 9F BF is U+D7FF, the last
    // before the surrogates.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    cp = lead & 0x07;
    // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte range.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (size_t n = 1; n <= trailing; ++n) {
    // n counts the bytes accepted so far, lead included, so the offending byte is decoded afresh:
    // E2 82 41 gives one U+FFFD, then "A". It is at least 1, which keeps the callers' loops
    // moving.
    if (at + n >= s.size()) return {kReplacementCharacter, n, false};
    const auto next = static_cast<unsigned char>(s[at + n]);
    if (next < low || next > high) return {kReplacementCharacter, n, false};
    // Only the second byte has a narrowed range.
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (next & 0x3F);
  }
  return {cp, trailing + 1, true};
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC splits into 2, 02 and 2C (hex), giving E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string SanitizeUtf8(std::string_view bytes) {
  std::string out;
  // A first guess only: one invalid byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    const Decoded d = DecodeAt(bytes, at);
    if (d.valid)
      out.append(bytes.substr(at, d.length));
    else
      AppendUtf8(out, kReplacementCharacter);
    at += d.length;
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const Decoded d = DecodeAt(bytes, at);
    if (!d.valid) return false;
    at += d.length;
  }
  return true;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const size_t units = bytes.size() / 2;
  auto unitAt = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < units; ++i) {
    const char32_t unit = unitAt(i);
    // The bound is tested before the next unit is read, so a high surrogate at the end counts as
    // unpaired.
    if (IsHighSurrogate(unit) && i + 1 < units && IsLowSurrogate(unitAt(i + 1))) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, unit);  // a lone surrogate comes out as U+FFFD
    }
  }
  if (bytes.size() % 2) AppendUtf8(out, kReplacementCharacter);
  return out;
}

size_t CountCharacters(std::string_view utf8) {
  size_t count = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

std::string_view CutToCharacters(std::string_view utf8, size_t limit) {
  size_t characters = 0;
  for (size_t at = 0; at < utf8.size(); ++at) {
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) continue;
    // Tested at the start of a character, so the cut falls between two: C3 A9 61 with limit 1
    // keeps C3 A9. The result is a view into the caller's text.
    if (characters == limit) return utf8.substr(0, at);
    ++characters;
  }
  return utf8;
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // A lead byte from F0 up starts a character that needs a surrogate pair.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}
