// SPDX-License-Identifier: MIT
#include "debian_changelog.h"

#include <chrono>
#include <cstdio>

namespace {

// Writes releases as Debian changelog entries, in the order given. RenderDebianChangelog builds
// the heading, passes the items through WrapWords to this width, and closes the entry with the
// date from TrailerDate.
constexpr size_t kWidth = 80;

// "Mon, 14 Dec 2026 12:00:00 +0000", RFC 5322 as Debian changelogs carry it.
std::string TrailerDate(const Release& release) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::chrono::year_month_day date{std::chrono::year{release.year},
                                         std::chrono::month{release.month},
                                         std::chrono::day{release.day}};
  // The weekday is worked out from the date, as a Release does not hold it; c_encoding counts from
  // 0 for Sunday, the order of kDays.
  const std::chrono::weekday weekday{std::chrono::sys_days{date}};
  char text[40];
  // The month indexes kMonths, so it must be 1 to 12, as in the releases ParseChangelog gives.
  std::snprintf(text, sizeof text, "%s, %02u %s %04d 12:00:00 +0000", kDays[weekday.c_encoding()],
                release.day, kMonths[release.month - 1], release.year);
  return text;
}

}  // namespace

std::string WrapWords(std::string_view text, std::string_view first, std::string_view rest,
                      size_t width) {
  std::string wrapped;
  std::string line(first);
  bool lineHasWord = false;
  size_t start = 0;
  while (start < text.size()) {
    if (text[start] == ' ') {
      ++start;
      continue;
    }
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // With width 12, "  * alpha" is 9 long and "beta" would make it 14, so the line is broken. A
    // line's first word skips this test, so an overlong word is still placed.
    if (lineHasWord && line.size() + 1 + word.size() > width) {
      wrapped += line + '\n';
      line = rest;
      lineHasWord = false;
    }
    if (lineHasWord) line += ' ';
    line += word;
    lineHasWord = true;
    start = end;
  }
  // Text without words gives an empty string, without even the `first` prefix.
  if (lineHasWord) wrapped += line + '\n';
  return wrapped;
}

std::string RenderDebianChangelog(const std::vector<Release>& releases, std::string_view package,
                                  std::string_view maintainer) {
  std::string text;
  for (const Release& release : releases) {
    if (!text.empty()) text += '\n';
    text += std::string(package) + " (" + release.version + ") unstable; urgency=medium\n\n";
    for (const std::string& item : release.items) text += WrapWords(item, "  * ", "    ", kWidth);
    text += "\n -- " + std::string(maintainer) + "  " + TrailerDate(release) + '\n';
  }
  return text;
}
