// SPDX-License-Identifier: MIT
// The releases as a Debian changelog, the form dpkg-parsechangelog and
// lintian read in a package's /usr/share/doc/<package>/changelog.gz.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "changelog.h"

// One entry a release, newest first:
//
//   package (version) unstable; urgency=medium
//
//     * item, wrapped at 80 columns
//
//    -- maintainer  Mon, 14 Dec 2026 12:00:00 +0000
//
// The changelog gives a date only; noon UTC keeps that date in every time
// zone a reader is likely to be in.
std::string RenderDebianChangelog(const std::vector<Release>& releases, std::string_view package,
                                  std::string_view maintainer);

// The words of `text` in lines of at most `width` columns, the first line
// after `first`, the others after `rest`. A word longer than a line stands
// alone on its own. Every line ends in '\n'.
std::string WrapWords(std::string_view text, std::string_view first, std::string_view rest,
                      size_t width);
