// SPDX-License-Identifier: MIT
// Build-time tool: the package's changelog and the software-centre listing's
// releases, both made from CHANGELOG.md so that they cannot disagree.
//
//   schedutil-release-notes debian CHANGELOG VERSION PACKAGE MAINTAINER OUTPUT
//   schedutil-release-notes appstream CHANGELOG VERSION METAINFO_TEMPLATE OUTPUT
//
// VERSION is the project's version: the newest release in CHANGELOG must be
// it, so a version raised in CMakeLists.txt without its notes stops the
// build. Exits 1 with the file, line and reason on any fault; OUTPUT is then
// left as it was.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "appstream_releases.h"
#include "changelog.h"
#include "debian_changelog.h"

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "schedutil-release-notes: %s\n", what.c_str());
  return 1;
}

// At most `limit` + 1 bytes, so a file over the limit is seen to be.
std::optional<std::string> ReadFile(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// Written beside the output and renamed over it, so a failed run never
// leaves half a file that a later build step would take for finished.
bool WriteFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) std::remove(temporary.c_str());
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "debian" && argc == 7) || (mode == "appstream" && argc == 6))) {
    return Fail(
        "usage: schedutil-release-notes debian CHANGELOG VERSION PACKAGE MAINTAINER OUTPUT\n"
        "       schedutil-release-notes appstream CHANGELOG VERSION METAINFO_TEMPLATE OUTPUT");
  }
  const std::string changelogPath = argv[2];
  const std::string version = argv[3];
  const std::string outputPath = argv[argc - 1];

  const auto changelogText = ReadFile(changelogPath, kMaxChangelogBytes);
  if (!changelogText) return Fail(changelogPath + ": cannot be read");
  const ParsedChangelog changelog = ParseChangelog(*changelogText);
  if (changelog.fault) {
    const std::string where = changelog.fault->line > 0
                                  ? changelogPath + ":" + std::to_string(changelog.fault->line)
                                  : changelogPath;
    return Fail(where + ": " + changelog.fault->reason);
  }
  if (changelog.releases.front().version != version) {
    return Fail(changelogPath + ": the newest release is " + changelog.releases.front().version +
                ", but the project's version is " + version +
                "; add the release's notes under \"## " + version + " (YYYY-MM-DD)\"");
  }

  std::string output;
  if (mode == "debian") {
    output = RenderDebianChangelog(changelog.releases, argv[4], argv[5]);
  } else {
    const std::string templatePath = argv[4];
    // A metainfo file is a page of XML; the changelog's limit is ample.
    const auto metainfo = ReadFile(templatePath, kMaxChangelogBytes);
    if (!metainfo) return Fail(templatePath + ": cannot be read");
    if (metainfo->size() > kMaxChangelogBytes)
      return Fail(templatePath + ": too large for a metainfo file");
    const auto filled = FillReleases(*metainfo, changelog.releases);
    if (!filled) {
      return Fail(templatePath + ": needs exactly one line that holds only " +
                  std::string(kReleasesMark));
    }
    output = *filled;
  }
  if (!WriteFile(outputPath, output)) return Fail(outputPath + ": cannot be written");
  return 0;
}
