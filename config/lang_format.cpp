// SPDX-License-Identifier: MIT
#include "lang_format.h"

#include <cstdio>
#include <optional>

#include "utf8.h"

namespace {

// Fills printf-style texts without ever handing the text itself to printf. ParseConversion turns
// each '%' into one of these records; CheckLangFormat runs it over the whole text and compares the
// conversions with the argument types, and FormatCheckedText parses again to write the output only
// when that check passed. Otherwise ShowUnformatted gives the text with its arguments listed
// behind it. Both ways end in Cut, which bounds the result.
struct Conversion {
  bool leftAlign = false, plus = false, space = false, alternate = false, zeroPad = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  char type = 0;       // one of "diuxXocs", or '%' for "%%"
};

bool IsIntegerConversion(char type) {
  return std::string_view("diuxXoc").find(type) != std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits as a number, saturating far above the clamp so no overflow happens.
int ReadNumber(std::string_view text, size_t& at) {
  int value = 0;
  while (at < text.size() && IsDigit(text[at])) {
    // Later digits are still consumed but no longer counted, so the value stays below 10000000 and
    // `at` ends past the whole number.
    if (value < 1000000) value = value * 10 + (text[at] - '0');
    ++at;
  }
  // No digits at all gives 0, which is how "%.s" comes to mean a precision of 0.
  return value < kMaxFieldWidth ? value : kMaxFieldWidth;
}

// Parses the conversion whose '%' is at text[at]; on success `at` is past it.
FormatCheck ParseConversion(std::string_view text, size_t& at, Conversion& c) {
  // Works on a copy of the position, so `at` stays on the '%' when the conversion is refused.
  size_t i = at + 1;
  if (i < text.size() && text[i] == '%') {
    c.type = '%';
    at = i + 1;
    return FormatCheck::kUsable;
  }
  // Flags may repeat and come in any order. A '0' here is always a flag, so "%05d" gives zeroPad
  // and a width of 5.
  for (; i < text.size(); ++i) {
    const char f = text[i];
    if (f == '-')
      c.leftAlign = true;
    else if (f == '+')
      c.plus = true;
    else if (f == ' ')
      c.space = true;
    else if (f == '#')
      c.alternate = true;
    else if (f == '0')
      c.zeroPad = true;
    else
      break;
  }
  // A '*' would take its width from an extra int argument, which the type check does not count.
  if (i < text.size() && text[i] == '*') return FormatCheck::kForbiddenConversion;
  if (i < text.size() && IsDigit(text[i])) c.width = ReadNumber(text, i);
  // In "%1$s" the 1 has just been read as a width; the '$' shows it was an argument position.
  // Arguments are taken strictly in order, so this is refused.
  if (i < text.size() && text[i] == '$') return FormatCheck::kForbiddenConversion;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (i < text.size() && text[i] == '*') return FormatCheck::kForbiddenConversion;
    c.precision = ReadNumber(text, i);
  }
  // Accepts h, hh, l and ll and forgets them: the argument is an int in any case, and passing it
  // to a real "%ld" would be undefined.
  if (i < text.size() && (text[i] == 'h' || text[i] == 'l')) {
    const char length = text[i++];
    if (i < text.size() && text[i] == length) ++i;
  }
  if (i >= text.size()) return FormatCheck::kMalformed;
  const char type = text[i];
  // "%n" makes printf write through a pointer argument, so it is told apart from a merely unknown
  // letter.
  if (type == 'n') return FormatCheck::kForbiddenConversion;
  if (type != 's' && !IsIntegerConversion(type)) return FormatCheck::kMalformed;
  c.type = type;
  at = i + 1;
  return FormatCheck::kUsable;
}

void Pad(std::string& out, const std::string& content, const Conversion& c) {
  // The width is compared with the count of characters, not bytes, so a multi-byte letter does not
  // shorten the padding. A width of 5 with "ab" adds three spaces, behind the text when leftAlign
  // is set; zeroPad has no effect here.
  const size_t length = CountCharacters(content);
  const size_t fill = c.width > 0 && static_cast<size_t>(c.width) > length ? c.width - length : 0;
  if (!c.leftAlign) out.append(fill, ' ');
  out += content;
  if (c.leftAlign) out.append(fill, ' ');
}

// Integers go through snprintf, but only with a conversion rebuilt from the parsed
// fields: one conversion, one int, a bounded width, and none of the flag
// combinations that C leaves undefined.
void AppendInteger(std::string& out, const Conversion& c, int value) {
  const bool isSigned = c.type == 'd' || c.type == 'i';
  std::string format = "%";
  if (c.leftAlign) format += '-';
  if (isSigned && c.plus) format += '+';
  if (isSigned && c.space && !c.plus) format += ' ';
  if (c.alternate && (c.type == 'x' || c.type == 'X' || c.type == 'o')) format += '#';
  if (c.zeroPad) format += '0';
  if (c.width >= 0) format += std::to_string(c.width);
  if (c.precision >= 0) format += '.' + std::to_string(c.precision);
  format += c.type;
  char buffer[3 * kMaxFieldWidth];
  const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
  // snprintf returns the length it wanted, which can exceed the buffer; then only the sizeof
  // buffer - 1 characters really written are taken.
  if (n > 0) out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

void AppendCharacter(std::string& out, const Conversion& c, int value) {
  std::string content;
  // Zero and negative values become the replacement character, so no NUL byte gets into the text.
  AppendUtf8(content, value > 0 ? static_cast<char32_t>(value) : kReplacementCharacter);
  Pad(out, content, c);
}

void AppendString(std::string& out, const Conversion& c, const std::string& value) {
  const std::string text = SanitizeUtf8(value);
  std::string_view shown = text;
  // The precision cuts the sanitized text, before padding: "%5.2s" with "abc" gives three spaces
  // and "ab".
  if (c.precision >= 0) shown = CutToCharacters(shown, static_cast<size_t>(c.precision));
  Pad(out, std::string(shown), c);
}

std::string Cut(std::string text) {
  const size_t keep = CutToCharacters(text, kFormatResultLimit).size();
  text.resize(keep);
  return text;
}

}  // namespace

LangArgType LangArg::Type() const {
  return std::holds_alternative<int>(value) ? LangArgType::kInt : LangArgType::kString;
}

std::vector<LangArgType> TypesOf(const std::vector<LangArg>& args) {
  std::vector<LangArgType> types;
  types.reserve(args.size());
  for (const LangArg& a : args) types.push_back(a.Type());
  return types;
}

FormatCheck CheckLangFormat(std::string_view text, std::span<const LangArgType> types) {
  size_t next = 0;
  // There is no step of its own: a usable conversion leaves `at` behind it, and the next search
  // starts there.
  for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at)) {
    Conversion c;
    const FormatCheck parsed = ParseConversion(text, at, c);
    if (parsed != FormatCheck::kUsable) return parsed;
    // "%%" uses no argument, so in "%d%% %s" the string is still the second one.
    if (c.type == '%') continue;
    if (next >= types.size()) return FormatCheck::kTooFewArguments;
    const LangArgType wanted = c.type == 's' ? LangArgType::kString : LangArgType::kInt;
    if (types[next++] != wanted) return FormatCheck::kWrongArgumentType;
  }
  // Arguments left over are no fault; a text may leave out its last values.
  return FormatCheck::kUsable;
}

// The fallback keeps the values readable when the text cannot be used: "Port %q" with 3 and "x"
// becomes "Port %q (3, x)".
std::string ShowUnformatted(std::string_view text, const std::vector<LangArg>& args) {
  std::string out = SanitizeUtf8(text);
  if (!args.empty()) {
    out += " (";
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) out += ", ";
      if (const int* number = std::get_if<int>(&args[i].value))
        out += std::to_string(*number);
      else
        out += SanitizeUtf8(std::get<std::string>(args[i].value));
    }
    out += ')';
  }
  return Cut(std::move(out));
}

std::string FormatCheckedText(std::string_view rawText, const std::vector<LangArg>& args) {
  const std::string text = SanitizeUtf8(rawText);
  const std::vector<LangArgType> types = TypesOf(args);
  // The check runs on the same sanitized text that is parsed below, so both passes see the same
  // conversions. That is what keeps args[next++] in range and each std::get on the type it holds.
  if (CheckLangFormat(text, types) != FormatCheck::kUsable) return ShowUnformatted(text, args);

  std::string out;
  size_t next = 0;
  size_t literalStart = 0;
  // "Used %d%%" with 7 copies "Used ", writes 7, then '%'; searching from literalStart keeps the
  // second '%' of the pair from being read as a new conversion.
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', literalStart)) {
    out.append(text, literalStart, at - literalStart);
    Conversion c;
    ParseConversion(text, at, c);  // checked above
    literalStart = at;
    if (c.type == '%') {
      out += '%';
    } else if (c.type == 's') {
      AppendString(out, c, std::get<std::string>(args[next++].value));
    } else if (c.type == 'c') {
      AppendCharacter(out, c, std::get<int>(args[next++].value));
    } else {
      AppendInteger(out, c, std::get<int>(args[next++].value));
    }
    // Arguments add at most a few hundred characters each; the text itself
    // can be long, so stop copying once the limit is certainly passed.
    if (out.size() > 4 * kFormatResultLimit) break;
  }
  // After the early stop the rest is left out, since it would follow a text already past the limit
  // and still contain unfilled conversions.
  if (literalStart < text.size() && out.size() <= 4 * kFormatResultLimit)
    out.append(text, literalStart);
  return Cut(std::move(out));
}
