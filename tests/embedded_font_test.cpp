// The embedded face and the interface fonts.
//
// Two runs of one executable. By default the system offers the face (Debian's
// fonts-nanum), so nothing may be written. With --system-font-hidden ctest
// points FONTCONFIG_FILE at a configuration that lists no system fonts, so the
// face has to come from the program: written into the data folder, added for
// this process, removed again, and never written through a planted name.
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include "embedded_font.h"
#include "split_tokens.h"
#include "ui_font.h"

namespace {

const QString kKoreanFace = QStringLiteral("나눔고딕코딩");
const QString kEnglishFace = QStringLiteral("NanumGothicCoding");
constexpr qint64 kFontFileSize = 2315924;

std::string Std(const QString& path) { return QFile::encodeName(path).toStdString(); }

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool EntryExists(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

}  // namespace

class SystemFontTest : public QObject {
  Q_OBJECT

 private slots:
  // First, before anything else reads the font database, as at start-up.
  void systemFaceWritesNothing() {
    QTemporaryDir data;
    QVERIFY(data.isValid());
    InstallEmbeddedFonts(Std(data.path()));
    QVERIFY(InstalledFontFiles().empty());
    QVERIFY(QDir(data.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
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
    for (const std::string& piece : SplitTokens(text.toStdString(), '|')) got << QString::fromStdString(piece);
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
    QCOMPARE(bytes, ReadAll(QStringLiteral("/usr/share/fonts/truetype/nanum/NanumGothicCoding.ttf")));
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

// A name already in the data folder that is not a file of ours; the write must
// neither follow it nor change what it names.
enum class Plant { kSymlinkToFile, kSymlinkToNothing, kHardLink, kOtherUsersFile };
Q_DECLARE_METATYPE(Plant)

class EmbeddedFontTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(!QFontDatabase::hasFamily(kKoreanFace) && !QFontDatabase::hasFamily(kEnglishFace),
             "the system's copy of the face must be hidden: run through ctest, which points "
             "FONTCONFIG_FILE at a configuration without the system's fonts");
  }
  void cleanup() { RemoveEmbeddedFonts(); }

  void installsThenRemovesTheFile_data() {
    QTest::addColumn<bool>("trailingSlash");
    QTest::newRow("folder with trailing slash") << true;
    QTest::newRow("folder without") << false;
  }
  void installsThenRemovesTheFile() {
    QFETCH(bool, trailingSlash);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString file = data.filePath("f_ngc.tmp");

    InstallEmbeddedFonts(Std(trailingSlash ? data.path() + '/' : data.path()));
    QCOMPARE(InstalledFontFiles(), std::vector<std::string>{Std(file)});
    QCOMPARE(QFileInfo(file).size(), kFontFileSize);
    QCOMPARE(ReadAll(file), EmbeddedFontBytes());
    QVERIFY(QFontDatabase::hasFamily(kKoreanFace));
    QVERIFY(QFontDatabase::hasFamily(kEnglishFace));

    RemoveEmbeddedFonts();
    QVERIFY(!EntryExists(file));
    QVERIFY(InstalledFontFiles().empty());
    QVERIFY(!QFontDatabase::hasFamily(kKoreanFace));
  }

  void leftoverFileIsOverwritten_data() {
    QTest::addColumn<QByteArray>("leftover");
    QTest::newRow("larger") << QByteArray(kFontFileSize + 4096, 'x');
    QTest::newRow("smaller") << QByteArray(100, 'x');
  }
  void leftoverFileIsOverwritten() {
    QFETCH(QByteArray, leftover);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString file = data.filePath("f_ngc.tmp");
    QVERIFY(WriteFile(file, leftover));

    InstallEmbeddedFonts(Std(data.path()));
    QCOMPARE(QFileInfo(file).size(), kFontFileSize);
    QCOMPARE(ReadAll(file), EmbeddedFontBytes());
    QVERIFY(QFontDatabase::hasFamily(kKoreanFace));
  }

  void plantedNameIsNotWrittenThrough_data() {
    QTest::addColumn<Plant>("plant");
    QTest::newRow("symbolic link to a file elsewhere") << Plant::kSymlinkToFile;
    QTest::newRow("symbolic link to a missing file") << Plant::kSymlinkToNothing;
    QTest::newRow("hard link to a file elsewhere") << Plant::kHardLink;
    QTest::newRow("another user's file") << Plant::kOtherUsersFile;
  }
  void plantedNameIsNotWrittenThrough() {
    QFETCH(Plant, plant);
    QTemporaryDir data, elsewhere;
    QVERIFY(data.isValid() && elsewhere.isValid());
    const QString file = data.filePath("f_ngc.tmp");
    const QByteArray kept("not the font");
    QString guarded = elsewhere.filePath("victim");  // must keep `kept`, or stay missing

    switch (plant) {
      case Plant::kSymlinkToFile:
        QVERIFY(WriteFile(guarded, kept));
        QVERIFY(QFile::link(guarded, file));
        break;
      case Plant::kSymlinkToNothing:
        QVERIFY(QFile::link(guarded, file));
        break;
      case Plant::kHardLink:
        QVERIFY(WriteFile(guarded, kept));
        QCOMPARE(::link(QFile::encodeName(guarded).constData(), QFile::encodeName(file).constData()), 0);
        break;
      case Plant::kOtherUsersFile:
        if (::geteuid() != 0) QSKIP("only root can leave a file owned by another user");
        guarded = file;
        QVERIFY(WriteFile(guarded, kept));
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
        break;
    }

    InstallEmbeddedFonts(Std(data.path()));
    QCOMPARE(InstalledFontFiles(), std::vector<std::string>{Std(file)});
    QVERIFY(!QFontDatabase::hasFamily(kKoreanFace));
    RemoveEmbeddedFonts();

    if (plant == Plant::kSymlinkToNothing) {
      QVERIFY(!EntryExists(guarded));
    } else {
      QCOMPARE(ReadAll(guarded), kept);
    }
    if (plant != Plant::kHardLink) QVERIFY2(EntryExists(file), "a name that is not our file stays");
  }

  void unwritableFolderStillListsThePath_data() {
    QTest::addColumn<QString>("folderName");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("a file where the folder should be") << "plain";
  }
  void unwritableFolderStillListsThePath() {
    QFETCH(QString, folderName);
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    QVERIFY(WriteFile(parent.filePath("plain"), "x"));
    const QString folder = parent.filePath(folderName);

    InstallEmbeddedFonts(Std(folder));
    QCOMPARE(InstalledFontFiles(), std::vector<std::string>{Std(folder + "/f_ngc.tmp")});
    QVERIFY(!QFontDatabase::hasFamily(kKoreanFace));
    RemoveEmbeddedFonts();
    QVERIFY(InstalledFontFiles().empty());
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
