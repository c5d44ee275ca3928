// SPDX-License-Identifier: MIT
#include "appstream_releases.h"

#include <cstdio>

// Turns parsed releases into indented AppStream XML and puts that block in place of a mark line in
// a metainfo text. FillReleases copies the text line by line and calls RenderAppStreamReleases at
// the mark, which passes versions and items through EscapedXml. Escaping goes character by
// character in one pass, so the & of an entity just written is not escaped again.
std::string EscapedXml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string RenderAppStreamReleases(const std::vector<Release>& releases, std::string_view indent) {
  const std::string in(indent);
  std::string xml = in + "<releases>\n";
  for (const Release& release : releases) {
    char date[16];
    // YYYY-MM-DD takes ten characters and the terminating null; snprintf cuts anything longer at
    // the buffer's end.
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", release.year, release.month, release.day);
    xml +=
        in + "  <release version=\"" + EscapedXml(release.version) + "\" date=\"" + date + "\">\n";
    xml += in + "    <description>\n";
    xml += in + "      <ul>\n";
    for (const std::string& item : release.items)
      xml += in + "        <li>" + EscapedXml(item) + "</li>\n";
    xml += in + "      </ul>\n";
    xml += in + "    </description>\n";
    xml += in + "  </release>\n";
  }
  xml += in + "</releases>\n";
  return xml;
}

std::optional<std::string> FillReleases(std::string_view metainfo,
                                        const std::vector<Release>& releases) {
  std::string filled;
  int marks = 0;
  size_t start = 0;
  while (start < metainfo.size()) {
    size_t end = metainfo.find('\n', start);
    const bool lastWithoutEnd = end == std::string_view::npos;
    if (lastWithoutEnd) end = metainfo.size();
    const std::string_view line = metainfo.substr(start, end - start);
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string_view::npos && line.substr(first) == kReleasesMark) {
      ++marks;
      // The rendered block ends in its own line break, so the mark's is not copied.
      filled += RenderAppStreamReleases(releases, line.substr(0, first));
    } else {
      filled += line;
      if (!lastWithoutEnd) filled += '\n';
    }
    // After a last line without a line break this is size + 1, which ends the loop too.
    start = end + 1;
  }
  if (marks != 1) return std::nullopt;
  return filled;
}
