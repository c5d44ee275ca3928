// SPDX-License-Identifier: MIT
// Build-time tool: writes the program's icon at the sizes a desktop's icon
// theme looks for, scaled from one large drawing.
//
//   schedutil-icon-sizes SOURCE.png FOLDER NAME SIZE...
//
// writes FOLDER/<SIZE>x<SIZE>/apps/NAME.png for each SIZE, as the hicolor
// theme lays them out. Exits 1, naming the file, when the source cannot be
// read, a size is not a number from 1 to the source's width, or a file
// cannot be written.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

namespace {

int Fail(const QString& what) {
  std::fprintf(stderr, "schedutil-icon-sizes: %s\n", qPrintable(what));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5)
    return Fail(QStringLiteral("usage: schedutil-icon-sizes SOURCE.png FOLDER NAME SIZE..."));
  const QString sourcePath = QString::fromLocal8Bit(argv[1]);
  const QString folder = QString::fromLocal8Bit(argv[2]);
  const QString name = QString::fromLocal8Bit(argv[3]);

  QImage source(sourcePath);
  if (source.isNull()) return Fail(sourcePath + QStringLiteral(": not a readable image"));
  if (source.width() != source.height())
    return Fail(sourcePath + QStringLiteral(": the icon is not square"));
  // Premultiplied alpha, so the transparent corners do not bleed their
  // colour into the edge when averaged down.
  source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);

  for (int i = 4; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
    if (!ok || size < 1 || size > source.width())
      return Fail(QStringLiteral("%1: not a size from 1 to %2").arg(argv[i]).arg(source.width()));
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    if (!QDir().mkpath(dir)) return Fail(dir + QStringLiteral(": cannot be created"));
    // Smooth scaling averages every source pixel that falls into a target
    // pixel, which is what a small icon needs from a large one.
    const QImage scaled = source.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    const QString file = QStringLiteral("%1/%2.png").arg(dir, name);
    if (!scaled.save(file, "PNG")) return Fail(file + QStringLiteral(": cannot be written"));
  }
  return 0;
}
