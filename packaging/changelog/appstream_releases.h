// SPDX-License-Identifier: MIT
// The releases as the <releases> element of an AppStream metainfo file, so
// that a software centre lists the same versions, dates and notes as the
// package's changelog.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "changelog.h"

// <releases> with one <release version=".." date="YYYY-MM-DD"> a release,
// its items as a list in <description>; every line starts with `indent`.
std::string RenderAppStreamReleases(const std::vector<Release>& releases, std::string_view indent);

// The line of `metainfo` that holds only kReleasesMark replaced by the
// releases, indented as the mark was. Nothing when the mark is missing or
// there more than once.
inline constexpr std::string_view kReleasesMark = "<!-- releases from CHANGELOG.md -->";
std::optional<std::string> FillReleases(std::string_view metainfo,
                                        const std::vector<Release>& releases);

// Text with & < > " as XML character references: safe in an element's text
// and in an attribute value in double quotes.
std::string EscapedXml(std::string_view text);
