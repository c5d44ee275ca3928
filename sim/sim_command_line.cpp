// SPDX-License-Identifier: MIT
#include "sim_command_line.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

#include "boot_loader.h"

namespace sim {
namespace {

// Decimal, or hexadecimal after 0x.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t* value) {
  int base = 10;
  // A bare "0x" is too short for this branch; it is parsed as decimal, stops at the x and is
  // refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t parsed = 0;
  // from_chars takes no sign or leading space for an unsigned value and reports overflow in ec.
  // The check on `end` refuses trailing text, so "12a" fails instead of giving 12.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || parsed > max)
    return false;
  *value = parsed;
  return true;
}

// Takes exactly four parts: the first three must end at a dot and the last is all the text that
// remains. In "1.2.3.4.5" the last part is "4.5", which ParseNumber refuses. Parts before a bad
// one are already stored when this returns false.
bool ParseVersion(std::string_view text, std::array<uint8_t, 4>* version) {
  for (size_t i = 0; i < version->size(); ++i) {
    const size_t dot = i + 1 < version->size() ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return false;
    uint64_t part;
    if (!ParseNumber(text.substr(0, dot), 255, &part)) return false;
    (*version)[i] = static_cast<uint8_t>(part);
    // The last part has no dot after it, so dot + 1 would be one past the end; remove_prefix must
    // not go beyond the size.
    text.remove_prefix(std::min(dot + 1, text.size()));
  }
  return true;
}

// One row of the option table, used for both parsing and the help text. `apply` stores the value
// and returns false to have it refused; a switch is handed an empty text.
struct Flag {
  const char* name;
  const char* argument;  // nullptr for a switch
  const char* help;
  std::function<bool(CommandLine&, std::string_view)> apply;
};

// Builds the `apply` of a numeric option from a pointer to its field. `max` must fit the field's
// type, because the range check before the cast is what keeps the value from being cut.
template <typename T>
std::function<bool(CommandLine&, std::string_view)> Number(T Options::*field, uint64_t max) {
  return [field, max](CommandLine& line, std::string_view text) {
    uint64_t value;
    if (!ParseNumber(text, max, &value)) return false;
    line.options.*field = static_cast<T>(value);
    return true;
  };
}

// The same as Number for fields one level deeper, in options.faults.
template <typename T>
std::function<bool(CommandLine&, std::string_view)> FaultNumber(T Faults::*field, uint64_t max) {
  return [field, max](CommandLine& line, std::string_view text) {
    uint64_t value;
    if (!ParseNumber(text, max, &value)) return false;
    line.options.faults.*field = static_cast<T>(value);
    return true;
  };
}

// Accepts whatever text it is given, an empty one included.
std::function<bool(CommandLine&, std::string_view)> Text(std::string Options::*field) {
  return [field](CommandLine& line, std::string_view text) {
    line.options.*field = std::string(text);
    return true;
  };
}

// The table is built once, on first use, and its order is the order of the help text. A new option
// needs only a row here. The switch rows return the assignment itself: its value is true, which
// also tells the parser that the flag was accepted.
const std::vector<Flag>& Flags() {
  constexpr uint64_t kUnsigned = std::numeric_limits<unsigned>::max();
  constexpr uint64_t kInt = std::numeric_limits<int>::max();
  static const std::vector<Flag> flags = {
      {"--port-dir", "DIR", "directory for the COM<N> link (created if missing); required",
       [](CommandLine& l, std::string_view t) {
         l.portDir = t;
         return !t.empty();
       }},
      {"--com", "N", "port number: the link is DIR/COM<N>; required",
       [](CommandLine& l, std::string_view t) {
         uint64_t n;
         // Port 0 is refused because ParseCommandLine reads com == 0 as "not given".
         if (!ParseNumber(t, kInt, &n) || n < 1) return false;
         l.com = static_cast<int>(n);
         return true;
       }},
      {"--name", "TEXT", "identification name, at most 20 bytes (default SCH-CTRL)",
       [](CommandLine& l, std::string_view t) {
         l.options.name = t;
         return t.size() <= kNameCapacity;
       }},
      {"--version", "A.B.C.D", "four version numbers, 0-255 each (default 2.0.0.1)",
       [](CommandLine& l, std::string_view t) { return ParseVersion(t, &l.options.version); }},
      {"--version-after-upload", "A.B.C.D",
       "the version identified after the boot loader took an image (the new firmware)",
       [](CommandLine& l, std::string_view t) {
         // emplace() makes the optional hold a version before the text is parsed. A bad text
         // leaves it set, but ParseCommandLine then fails as a whole.
         return ParseVersion(t, &l.options.versionAfterUpload.emplace());
       }},
      {"--device-byte", "B", "device byte, 0-255 or 0x00-0xFF (default 1)",
       Number(&Options::deviceByte, 255)},
      {"--line-rate", "BPS", "pace both directions at this many bit/s (default 0: unpaced)",
       Number(&Options::lineRate, kUnsigned)},
      {"--records", "FILE", "load the 40 records from FILE if it exists; save them there on change",
       Text(&Options::recordsFile)},
      {"--firmware", "FILE", "write each image received by the boot loader to FILE",
       Text(&Options::firmwareFile)},
      {"--log", "FILE", "write the frame log to FILE instead of stderr", Text(&Options::logFile)},
      {"--silent", nullptr, "fault: read and log, never answer",
       [](CommandLine& l, std::string_view) { return l.options.faults.silent = true; }},
      {"--garbage", "N", "fault: N foreign bytes before each reply",
       FaultNumber(&Faults::garbageBeforeReply, 1 << 16)},
      {"--bad-checksum", nullptr, "fault: every reply carries a wrong checksum",
       [](CommandLine& l, std::string_view) { return l.options.faults.badChecksum = true; }},
      {"--delay", "MS", "fault: extra delay before each answer",
       FaultNumber(&Faults::replyDelayMs, kUnsigned)},
      {"--drop-every", "N", "fault: leave out every Nth answer",
       FaultNumber(&Faults::dropEvery, kUnsigned)},
      {"--hang-up-after", "K", "fault: close the line after K answers (the device vanishes)",
       FaultNumber(&Faults::hangUpAfter, kInt)},
      {"--ignore-writes-to", "ENTRY",
       "fault: write commands for this entry (1-40) are neither applied nor answered",
       FaultNumber(&Faults::ignoreWritesTo, 40)},
      {"--stray-write-answer", nullptr,
       "fault: each answered write is answered twice, first by an 'H' that names entry 0",
       [](CommandLine& l, std::string_view) { return l.options.faults.strayWriteAnswer = true; }},
      {"--boot-answers", "PATTERN",
       "fault: a letter per block of an upload, a accepts (0x11), r rejects (0x15), "
       "h closes the line instead of answering; then --boot-rejections",
       [](CommandLine& l, std::string_view t) {
         l.options.faults.bootAnswers = t;
         return ValidBootAnswers(t);
       }},
      {"--boot-rejections", "N",
       "fault: the boot loader rejects the first N blocks of an upload (after --boot-answers)",
       FaultNumber(&Faults::bootRejections, kUnsigned)},
      {"--stream-reports", "MS", "send an unsolicited 'O' report every MS milliseconds",
       Number(&Options::streamReportsEveryMs, kUnsigned)},
      {"--help", nullptr, "show this text",
       [](CommandLine& l, std::string_view) { return l.help = true; }},
  };
  return flags;
}

}  // namespace

std::string UsageText() {
  std::string text =
      "usage: schedutil-sim --port-dir DIR --com N [options]\n"
      "Simulates the schedule controller on a pseudo-terminal linked as DIR/COM<N>.\n"
      "Prints the device path, then \"ready\"; serves until SIGTERM or SIGINT.\n\n";
  // One column for every help text, as wide as the longest flag needs.
  std::vector<std::string> lefts;
  size_t width = 0;
  for (const Flag& flag : Flags()) {
    std::string left = std::string("  ") + flag.name;
    if (flag.argument) left += std::string(" ") + flag.argument;
    // The extra 2 leaves at least two spaces between the longest flag and its help.
    width = std::max(width, left.size() + 2);
    lefts.push_back(std::move(left));
  }
  for (std::string& left : lefts) left.resize(width, ' ');
  size_t i = 0;
  // lefts was filled in table order, so its index moves in step with this second pass over the
  // flags.
  for (const Flag& flag : Flags()) text += lefts[i++] + flag.help + "\n";
  return text;
}

// Walks the arguments once, left to right, and applies each flag as it is found, so a repeated
// flag overrides its earlier value. On failure `out` holds whatever was applied up to that point
// and should not be used.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error) {
  *out = CommandLine{};
  // "-" is the name FrameLog::OpenSink takes for stderr. Giving --log= with nothing after it
  // replaces this with an empty path, which means no log output.
  out->options.logFile = "-";
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    std::string_view value;
    bool inlineValue = false;
    // Splits --flag=value at the first equals sign, so the value may contain more of them:
    // --name=a=b gives "a=b".
    if (const size_t equals = word.find('='); word.starts_with("--") && equals != word.npos) {
      value = word.substr(equals + 1);
      word = word.substr(0, equals);
      inlineValue = true;
    }
    const Flag* flag = nullptr;
    // Names must match in full; abbreviations are not recognized.
    for (const Flag& candidate : Flags())
      if (word == candidate.name) flag = &candidate;
    if (!flag) {
      *error = "unknown argument: " + std::string(argv[i]);
      return false;
    }
    if (flag->argument && !inlineValue) {
      if (i + 1 >= argc) {
        *error = std::string(flag->name) + " needs " + flag->argument;
        return false;
      }
      // The next argument is taken as the value whatever it looks like, so "--name --help" sets
      // the name to "--help". Advancing i keeps it from being parsed as a flag.
      value = argv[++i];
    } else if (!flag->argument && inlineValue) {
      *error = std::string(flag->name) + " takes no value";
      return false;
    }
    if (!flag->apply(*out, value)) {
      *error = "bad value for " + std::string(flag->name) + ": " + std::string(value);
      return false;
    }
  }
  // Tested after the loop, so --help works without the required options, but an unknown flag or a
  // bad value on the same command line is still an error.
  if (out->help) return true;
  if (out->portDir.empty() || out->com == 0) {
    *error = "--port-dir and --com are required";
    return false;
  }
  return true;
}

}  // namespace sim
