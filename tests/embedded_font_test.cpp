// SPDX-License-Identifier: MIT
// The embedded face and the interface fonts.
//
// Two runs of one executable. By default the system offers the face (Debian's
// fonts-nanum), so nothing may be added. With --system-font-hidden ctest
// points FONTCONFIG_FILE at a configuration that lists no system fonts, so the
// face has to come from the program: added from memory for this process and
// removed again. (That no file is written, even by two instances at once, is
// tested on the running program in program_start_test.)
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

#include <string>
#include <vector>

#include "embedded_font.h"
#include "interface_font.h"
#include "split_tokens.h"

namespace {

const QString kKoreanFace = QStringLiteral("나눔고딕코딩");
const QString kEnglishFace = QStringLiteral("NanumGothicCoding");
constexpr qint64 kFontFileSize = 2315924;

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class SystemFontTest : public QObject {
  Q_OBJECT

 private slots:
  // First, before anything else reads the font database, as at start-up.
  void systemFaceIsNotAddedAgain() {
    InstallEmbeddedFonts();
    QVERIFY(AddedEmbeddedFonts().empty());
    RemoveEmbeddedFonts();
    QVERIFY(QFontDatabase::hasFamily(kKoreanFace));
  }

  void splitTokens_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("blanks around both pieces") << " a | b " << QStringList{"a", "b"};
    QTest::newRow("two bars in a row") << "a||b" << QStringList{"a", "", "b"};
    QTest::newRow("no separator") << " ab c " << QStringList{"ab c"};
    QTest::newRow("empty text") << "" << QStringList{""};
    QTest::newRow("only a separator") << "|" << QStringList{"", ""};
    QTest::newRow("tabs and line ends") << "\ta\r\n|\vb\f" << QStringList{"a", "b"};
    QTest::newRow("string 201") << QString::fromUtf8(kEmbeddedFontString)
                                << QStringList{kKoreanFace, "f_ngc.tmp"};
  }
  void splitTokens() {
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QStringList got;
    for (const std::string& piece : SplitTokens(text.toStdString(), '|'))
      got << QString::fromStdString(piece);
    QCOMPARE(got, pieces);
  }

  void pixelHeight_data() {
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("height");
    QTest::newRow("96") << 96 << -12;
    QTest::newRow("120") << 120 << -15;
    QTest::newRow("144") << 144 << -18;
    QTest::newRow("100, exactly half rounds away from zero") << 100 << -13;
    QTest::newRow("110") << 110 << -14;
    QTest::newRow("72") << 72 << -9;
  }
  void pixelHeight() {
    QFETCH(int, dpi);
    QFETCH(int, height);
    QCOMPARE(UiFontPixelHeight(dpi), height);
  }

  void uiFont_data() {
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("weight");
    QTest::newRow("bold") << true << int(QFont::Bold);
    QTest::newRow("normal") << false << int(QFont::Normal);
  }
  void uiFont() {
    QFETCH(bool, bold);
    QFETCH(int, weight);
    const QFont font = CreateUiFont(bold, QString::fromStdString(EmbeddedFaceName()));
    QCOMPARE(font.family(), kKoreanFace);
    QCOMPARE(font.pointSize(), 9);
    QCOMPARE(int(font.weight()), weight);
    QVERIFY(!font.italic());
    QVERIFY(!font.underline());
    QVERIFY(!font.strikeOut());
    QVERIFY(font.fixedPitch());
    QCOMPARE(font.styleHint(), QFont::TypeWriter);
  }

  void resourceIsTheTrueTypeFile() {
    const QByteArray bytes = EmbeddedFontBytes();
    QCOMPARE(bytes.size(), kFontFileSize);
    QCOMPARE(bytes.left(4), QByteArray("\x00\x01\x00\x00", 4));
    const int tableCount = (uchar(bytes[4]) << 8) | uchar(bytes[5]);
    QCOMPARE(tableCount, 14);
    QCOMPARE(bytes,
             ReadAll(QStringLiteral("/usr/share/fonts/truetype/nanum/NanumGothicCoding.ttf")));
  }

  // The installed check relies on Qt resolving the Korean name and ignoring case.
  void systemFaceIsFoundUnderAnyCase_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Korean name") << kKoreanFace;
    QTest::newRow("English name") << kEnglishFace;
    QTest::newRow("lower case") << kEnglishFace.toLower();
    QTest::newRow("upper case") << kEnglishFace.toUpper();
  }
  void systemFaceIsFoundUnderAnyCase() {
    QFETCH(QString, name);
    QVERIFY2(QFontDatabase::hasFamily(name), "the system must offer the face: install fonts-nanum");
  }
};

class EmbeddedFontTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(!QFontDatabase::hasFamily(kKoreanFace) && !QFontDatabase::hasFamily(kEnglishFace),
             "the system's copy of the face must be hidden: run through ctest, which points "
             "FONTCONFIG_FILE at a configuration without the system's fonts");
  }
  void cleanup() { RemoveEmbeddedFonts(); }

  void addsTheFaceFromMemoryOnceAndRemovesIt() {
    InstallEmbeddedFonts();
    QCOMPARE(AddedEmbeddedFonts().size(), size_t{1});
    const int id = AddedEmbeddedFonts().front();
    QVERIFY(QFontDatabase::applicationFontFamilies(id).contains(kEnglishFace));
    QVERIFY(QFontDatabase::hasFamily(kKoreanFace));
    QVERIFY(QFontDatabase::hasFamily(kEnglishFace));
    // A font naming the Korean face gets this face, not a substitute.
    QCOMPARE(QFontInfo(CreateUiFont(true, kKoreanFace)).family(), kEnglishFace);

    // A second load finds the face offered already and adds nothing.
    InstallEmbeddedFonts();
    QCOMPARE(AddedEmbeddedFonts(), std::vector<int>{id});

    RemoveEmbeddedFonts();
    QVERIFY(AddedEmbeddedFonts().empty());
    QVERIFY(!QFontDatabase::hasFamily(kKoreanFace));
    QVERIFY(!QFontDatabase::hasFamily(kEnglishFace));
  }
};

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments();
  if (args.removeAll(QStringLiteral("--system-font-hidden")) > 0) {
    EmbeddedFontTest test;
    return QTest::qExec(&test, args);
  }
  SystemFontTest test;
  return QTest::qExec(&test, args);
}

#include "embedded_font_test.moc"
