// SPDX-License-Identifier: MIT
// printf-style formatting of texts that come from language files, which are
// outside input: a text is used as a format only after its conversions have
// been checked against the arguments actually supplied.
//
// Accepted conversions: %d %i %u %x %X %o %c %s and a bare %%, with flags from
// "-+ #0", a width and a precision written as digits (each clamped to
// kMaxFieldWidth), and the length modifiers h, hh, l, ll, which are ignored
// (every integer argument is an int). Never accepted: %n, '*' widths or
// precisions, positional "n$" arguments, any other conversion, a lone '%' at
// the end. Each conversion takes the next argument, which must be an int for
// %d %i %u %x %X %o %c and a string for %s; a text may use fewer arguments
// than supplied, never more.
//
// %s and %c work in characters, not bytes: a precision never splits a UTF-8
// sequence, widths pad by characters, %c writes the argument as a code point
// (U+FFFD when it is none or 0). String arguments are sanitised to UTF-8.
//
// A text that fails the check is shown, not formatted: the text exactly as
// written, then, when arguments were supplied, a blank and the arguments in
// parentheses separated by ", " (strings as they are, ints in decimal). So a
// broken translation stays visible and the values are still readable.
//
// Every result is cut to kFormatResultLimit characters.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

inline constexpr size_t kFormatResultLimit = 8191;  // characters
inline constexpr int kMaxFieldWidth = 100;          // width and precision

enum class LangArgType { kInt, kString };

// One argument: FormatLangText("IDC_BUTTON_TIMESET", {hour, minute, second}).
struct LangArg {
  LangArg(int number) : value(number) {}
  LangArg(std::string text) : value(std::move(text)) {}
  LangArg(const char* text) : value(std::string(text ? text : "")) {}

  LangArgType Type() const;

  std::variant<int, std::string> value;
};

enum class FormatCheck {
  kUsable,
  kTooFewArguments,      // more conversions than arguments
  kWrongArgumentType,    // e.g. %s for an int
  kForbiddenConversion,  // %n, '*', "n$"
  kMalformed,            // unknown conversion or a lone '%' at the end
};

FormatCheck CheckLangFormat(std::string_view text, std::span<const LangArgType> argumentTypes);

std::vector<LangArgType> TypesOf(const std::vector<LangArg>& args);

// The text formatted with the arguments when it passes the check, else shown
// as described above.
std::string FormatCheckedText(std::string_view text, const std::vector<LangArg>& args);

// The fallback display on its own (text, then the arguments).
std::string ShowUnformatted(std::string_view text, const std::vector<LangArg>& args);
