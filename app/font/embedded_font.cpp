#include "embedded_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QString>

#include "own_file.h"
#include "split_tokens.h"

namespace {

struct EmbeddedFont {
  const char* faceAndFile;  // "face|file"
  const char* resource;
};

const EmbeddedFont kEmbeddedFonts[] = {
    {kEmbeddedFontString, ":/fonts/f_ngc.ttf"},
};

std::vector<std::string> installedFontFiles;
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

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + '/' + name;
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

void InstallEmbeddedFonts(const std::string& dataFolder) {
  InitEmbeddedFontResource();
  installedFontFiles.clear();
  for (const EmbeddedFont& font : kEmbeddedFonts) {
    const std::vector<std::string> names = SplitTokens(font.faceAndFile, '|');
    if (names.size() != 2) continue;
    if (SystemOffersFace(QString::fromStdString(names[0]))) continue;

    const std::string path = PathInFolder(dataFolder, names[1]);
    const QByteArray bytes = ResourceBytes(font.resource);
    if (!bytes.isEmpty() && WriteOwnFile(path, bytes.constData(), static_cast<size_t>(bytes.size()))) {
      const int id = QFontDatabase::addApplicationFont(QFile::decodeName(path.c_str()));
      if (id >= 0) addedFontIds.push_back(id);
    }
    installedFontFiles.push_back(path);
  }
}

void RemoveEmbeddedFonts() {
  for (const int id : addedFontIds) QFontDatabase::removeApplicationFont(id);
  addedFontIds.clear();
  for (const std::string& path : installedFontFiles) RemoveOwnFile(path);
  installedFontFiles.clear();
}

const std::vector<std::string>& InstalledFontFiles() { return installedFontFiles; }
