// SPDX-License-Identifier: MIT
#include "embedded_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QString>

#include "split_tokens.h"

namespace {

struct EmbeddedFont {
  const char* faceAndFile;  // "face|file"
  const char* resource;
};

const EmbeddedFont kEmbeddedFonts[] = {
    {kEmbeddedFontString, ":/fonts/f_ngc.ttf"},
};

std::vector<int> addedFontIds;

QByteArray ResourceBytes(const char* resource) {
  QFile file(QString::fromLatin1(resource));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool SystemOffersFace(const QString& face) {
  // Qt learns a face's localised names, such as the Korean one, only while it
  // reads the system's fonts, yet hasFamily resolves the name before reading
  // them: the first call after start-up would miss. Listing the families makes
  // Qt read them. Names are then compared without regard to case.
  QFontDatabase::families();
  return QFontDatabase::hasFamily(face);
}

}  // namespace

// The resource object sits in a static library; naming its initialiser here is
// what makes the linker keep it.
static void InitEmbeddedFontResource() {
  static const bool done = [] {
    Q_INIT_RESOURCE(embedded_font);
    return true;
  }();
  (void)done;
}

std::string EmbeddedFaceName() { return SplitTokens(kEmbeddedFontString, '|').front(); }

QByteArray EmbeddedFontBytes() {
  InitEmbeddedFontResource();
  return ResourceBytes(kEmbeddedFonts[0].resource);
}

void InstallEmbeddedFonts() {
  InitEmbeddedFontResource();
  for (const EmbeddedFont& font : kEmbeddedFonts) {
    const std::vector<std::string> names = SplitTokens(font.faceAndFile, '|');
    if (names.size() != 2) continue;
    if (SystemOffersFace(QString::fromStdString(names[0]))) continue;
    // From memory: a file in a shared folder would be rewritten by a second
    // instance while the first has it mapped, and deleted by whichever ends
    // first.
    const QByteArray bytes = ResourceBytes(font.resource);
    if (bytes.isEmpty()) continue;
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id >= 0) addedFontIds.push_back(id);
  }
}

void RemoveEmbeddedFonts() {
  for (const int id : addedFontIds) QFontDatabase::removeApplicationFont(id);
  addedFontIds.clear();
}

const std::vector<int>& AddedEmbeddedFonts() { return addedFontIds; }
