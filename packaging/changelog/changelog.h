// SPDX-License-Identifier: MIT
// The project's changelog, CHANGELOG.md: one release a heading
// "## VERSION (YYYY-MM-DD)", newest first, each followed by its items, one a
// line starting with "- " and going on over lines indented by two spaces.
// The package's changelog and the software-centre listing's releases are both
// made from it, so the form is strict: anything else inside a release is a
// fault with its line number, never text dropped in silence.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Release {
  std::string version;  // as dpkg reads a native version: no epoch, no revision
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  // Each item's lines joined by single spaces.
  std::vector<std::string> items;
};

struct ChangelogFault {
  int line = 0;  // 1-based
  std::string reason;
};

struct ParsedChangelog {
  std::vector<Release> releases;        // newest first, as in the file
  std::optional<ChangelogFault> fault;  // set: `releases` is empty
};

// Text above the first release heading is the file's own introduction and is
// not read. A release needs at least one item, versions may not repeat, and
// a release may not be dated after the one above it.
ParsedChangelog ParseChangelog(std::string_view text);

// A changelog is a file written by hand; anything larger is not one.
inline constexpr std::size_t kMaxChangelogBytes = 1 << 20;
