// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps a private copy of the arguments and searches it by upper-cased comparison, with each
// access to the list under one mutex. SetCommandLine replaces the list; lookups before it find
// nothing. Comparisons look at no more than this many characters of a text, while the value handed
// back comes from the whole stored argument.
constexpr size_t kCompareLimit = 8191;

std::mutex argumentsLock;
std::vector<std::string> arguments;

std::string UpperCopy(const char* text) {
  std::string copy(text, strnlen(text, kCompareLimit));
  for (char& c : copy) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return copy;
}

size_t Fill(const char* text, size_t length, char* result, size_t resultSize) {
  if (resultSize == 0) return 0;
  // One byte is kept for the terminator: a resultSize of 4 takes "COM12" as "COM" and returns 3,
  // the length after the cut.
  const size_t kept = length < resultSize - 1 ? length : resultSize - 1;
  std::memcpy(result, text, kept);
  result[kept] = '\0';
  return kept;
}

}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> guard(argumentsLock);
  arguments.clear();
  // A null entry is stored as an empty text, since building a std::string from null is undefined.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
}

size_t GetCmdLineArg(const char* name, char* result, size_t resultSize) {
  if (resultSize) result[0] = '\0';
  if (!name || !*name) return 0;
  const std::string wanted = UpperCopy(name);
  const bool keyMode = wanted.back() == '=';
  std::lock_guard<std::mutex> guard(argumentsLock);
  for (const std::string& argument : arguments) {
    const std::string upper = UpperCopy(argument.c_str());
    if (keyMode) {
      if (upper.compare(0, wanted.size(), wanted) != 0) continue;
      const size_t restLength = argument.size() - wanted.size();
      // The first match ends the search even when its value is empty: with "/x=" before "/x=5",
      // asking for "/x=" gives 0. CmdLineKeyGiven tells that case from an absent key.
      return Fill(argument.c_str() + wanted.size(), restLength, result, resultSize);
    }
    // The result is the caller's spelling of the name, not the one typed.
    if (upper == wanted) return Fill(name, std::strlen(name), result, resultSize);
  }
  return 0;
}

bool CmdLineKeyGiven(const char* name) {
  if (!name || !*name) return false;
  const std::string wanted = UpperCopy(name);
  std::lock_guard<std::mutex> guard(argumentsLock);
  for (const std::string& argument : arguments)
    if (UpperCopy(argument.c_str()).compare(0, wanted.size(), wanted) == 0) return true;
  return false;
}

std::vector<std::string> CmdLineArguments() {
  std::lock_guard<std::mutex> guard(argumentsLock);
  return arguments;
}

int64_t LeadingDecimal(const char* text, bool* overflowed) {
  *overflowed = false;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint64_t magnitude = 0;
  uint8_t lowByte = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const unsigned digit = static_cast<unsigned>(*text - '0');
    // Wraps modulo 256 at each digit, so it stays exact however long the number is.
    lowByte = static_cast<uint8_t>(lowByte * 10 + digit);
    // Growth stops once past 2^32, far below the 64-bit limit but already too large for the check
    // below. "4294967297" ends with that magnitude, sets *overflowed and returns its low byte, 1.
    if (magnitude <= (uint64_t{1} << 32)) magnitude = magnitude * 10 + digit;
  }
  // The negative side reaches one further: "-2147483648" fits, "2147483648" does not.
  if (magnitude > 0x7FFFFFFFu + (negative ? 1u : 0u)) {
    *overflowed = true;
    // Only the low byte can still be trusted.
    return negative ? -static_cast<int64_t>(lowByte) : lowByte;
  }
  return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

bool DebugSwitchGiven() {
  char found[16];
  return GetCmdLineArg("/debug", found, sizeof found) > 0;
}
