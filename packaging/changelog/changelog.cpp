// SPDX-License-Identifier: MIT
#include "changelog.h"

#include <chrono>
#include <set>

namespace {

// Reads the changelog in one pass over its lines into releases, stopping at the first fault.
// ParseChangelog tells the lines apart by these prefixes, hands a heading to ReadHeading, and adds
// items and their continuations to the release read last. The helpers return views into the
// caller's text; strings are made when a value is stored in a Release or put in a fault's reason.
constexpr std::string_view kHeading = "## ";
constexpr std::string_view kItem = "- ";
constexpr std::string_view kContinuation = "  ";

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Files with CRLF line ends read the same as those with LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // `first` found a character that is not blank, so find_last_not_of finds one as well and the
  // length is at least 1.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A native Debian version: a digit first, then letters, digits and . + ~.
// A hyphen would make dpkg read a Debian revision, a colon an epoch.
bool IsNativeVersion(std::string_view version) {
  if (version.empty() || !IsDigit(version.front())) return false;
  for (char c : version) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !IsDigit(c) && c != '.' && c != '+' && c != '~') return false;
  }
  return true;
}

std::optional<std::chrono::year_month_day> ParseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // The positions of the digits in YYYY-MM-DD, leaving out the hyphens at 4 and 7. `number` below
  // relies on this check, as it subtracts '0' without looking.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(text[i])) return std::nullopt;
  }
  auto number = [&](size_t from, size_t count) {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const std::chrono::year_month_day date{std::chrono::year{number(0, 4)},
                                         std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                         std::chrono::day{static_cast<unsigned>(number(8, 2))}};
  // Digits in the right places can still name no day: 2026-02-30 is refused here.
  if (!date.ok()) return std::nullopt;
  return date;
}

// "## 2.0.0.1 (2026-12-14)" into the release's version and date.
std::optional<std::string> ReadHeading(std::string_view heading, Release& release) {
  const size_t space = heading.find(' ');
  // The size is tested first, so the index space + 1 is inside the view and the length taken for
  // the date below cannot wrap around. "()" passes here with an empty date, which ParseDate then
  // refuses.
  if (space == std::string_view::npos || heading.size() < space + 3 || heading[space + 1] != '(' ||
      heading.back() != ')') {
    return "a release heading is \"## VERSION (YYYY-MM-DD)\"";
  }
  const std::string_view version = heading.substr(0, space);
  if (!IsNativeVersion(version)) {
    return "\"" + std::string(version) +
           "\" is no version: a digit first, then letters, digits and . + ~";
  }
  const std::string_view dateText = heading.substr(space + 2, heading.size() - space - 3);
  const auto date = ParseDate(dateText);
  if (!date) return "\"" + std::string(dateText) + "\" is no date of the form YYYY-MM-DD";
  release.version = std::string(version);
  release.year = static_cast<int>(date->year());
  release.month = static_cast<unsigned>(date->month());
  release.day = static_cast<unsigned>(date->day());
  return std::nullopt;
}

std::chrono::year_month_day DateOf(const Release& release) {
  return std::chrono::year_month_day{std::chrono::year{release.year},
                                     std::chrono::month{release.month},
                                     std::chrono::day{release.day}};
}

ParsedChangelog Fault(int line, std::string reason) {
  ParsedChangelog parsed;
  parsed.fault = ChangelogFault{line, std::move(reason)};
  return parsed;
}

}  // namespace

ParsedChangelog ParseChangelog(std::string_view text) {
  if (text.size() > kMaxChangelogBytes) {
    return Fault(0, "larger than " + std::to_string(kMaxChangelogBytes) + " bytes");
  }
  ParsedChangelog parsed;
  std::vector<Release>& releases = parsed.releases;
  std::set<std::string, std::less<>> versions;
  int headingLine = 0;
  // Whether the line above belongs to an item, so that an indented line
  // carries it on rather than standing alone.
  bool inItem = false;

  // A release without items is only known to be one at the next heading or
  // at the end.
  auto finishRelease = [&]() -> std::optional<ChangelogFault> {
    // Reports the line of the heading that lacks items, not the line where the lack was noticed.
    if (!releases.empty() && releases.back().items.empty()) {
      return ChangelogFault{headingLine, "release " + releases.back().version + " has no items"};
    }
    return std::nullopt;
  };

  const std::vector<std::string_view> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::string_view line = lines[i];
    // Tested before the introduction is skipped, since the first heading is what ends it. A line
    // starting with "## " in the introduction is therefore read as a release heading, and is a
    // fault if it has another form.
    if (line.starts_with(kHeading)) {
      // The release above is settled before this heading is read, so its fault is reported first.
      if (auto fault = finishRelease()) return Fault(fault->line, fault->reason);
      Release release;
      if (auto reason = ReadHeading(Trimmed(line.substr(kHeading.size())), release)) {
        return Fault(number, *reason);
      }
      if (!versions.insert(release.version).second) {
        return Fault(number, "release " + release.version + " is listed twice");
      }
      // Comparing with the release directly above is enough, as that one passed the same test. Two
      // releases of the same date are allowed.
      if (!releases.empty() && DateOf(release) > DateOf(releases.back())) {
        return Fault(number, "release " + release.version + " is dated after release " +
                                 releases.back().version + " above it; the newest comes first");
      }
      releases.push_back(std::move(release));
      headingLine = number;
      inItem = false;
      continue;
    }
    if (releases.empty()) continue;  // the introduction
    if (Trimmed(line).empty()) {
      // A blank line ends the item: an indented line after it is a fault, not a continuation.
      inItem = false;
      continue;
    }
    if (line.starts_with(kItem)) {
      const std::string_view words = Trimmed(line.substr(kItem.size()));
      if (words.empty()) return Fault(number, "an empty item");
      releases.back().items.emplace_back(words);
      inItem = true;
      continue;
    }
    if (line.starts_with(kContinuation) && inItem) {
      std::string& item = releases.back().items.back();
      // The line is known not to be blank here, so the joining space is followed by text. An
      // indented "  - more" also lands here and is joined to the item with its hyphen.
      item += ' ';
      item += Trimmed(line);
      continue;
    }
    return Fault(number, line.starts_with(kContinuation)
                             ? "an indented line that follows no item"
                             : "inside a release every line is an item (\"- \"), its indented "
                               "continuation or blank");
  }
  // No heading follows the last release, so its items are checked here.
  if (auto fault = finishRelease()) return Fault(fault->line, fault->reason);
  if (releases.empty()) return Fault(0, "no release heading \"## VERSION (YYYY-MM-DD)\"");
  return parsed;
}
