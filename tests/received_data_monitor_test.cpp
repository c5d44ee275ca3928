// SPDX-License-Identifier: MIT
// The received-data monitor: its lines for the report bytes, with and
// without time stamps and characters, and its bounded view.
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <vector>

#include "monitor_line.h"
#include "received_data_view.h"

// Checks the monitor in two halves: FormatMonitorLine, which turns bytes, an optional time and the
// character option into text, and ReceivedDataView, which collects such lines up to a limit. The
// formatting is driven by a table of rows, the view by appending lines and reading back its count
// and its document.
class ReceivedDataMonitorTest : public QObject {
  Q_OBJECT

 private slots:
  void linesShowTheBytesAsTheOptionsSay_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("stamped");
    QTest::addColumn<bool>("characters");
    QTest::addColumn<QString>("line");
    // The length is given outright, so that a zero byte, as in a later row, would not end the data
    // early.
    const QByteArray sample("\x41\x20\x42\x0D", 4);
    QTest::newRow("characters") << sample << false << true << QStringLiteral("A SP B 0D");
    QTest::newRow("hexadecimal") << sample << false << false << QStringLiteral("41 20 42 0D");
    // 0x21 and 0x7E are the first and last bytes shown as themselves; 0x7F, 0x80 and 0x00 fall
    // back to two hexadecimal digits.
    QTest::newRow("edges as characters")
        << QByteArray("\x21\x7E\x7F\x80\x00", 5) << false << true << QStringLiteral("! ~ 7F 80 00");
    QTest::newRow("stamp, no bytes")
        << QByteArray() << true << false << QStringLiteral("[09:05:03.007]");
    QTest::newRow("no stamp, no bytes") << QByteArray() << false << true << QString();
    QTest::newRow("stamp and bytes")
        << QByteArray("\x01", 1) << true << false << QStringLiteral("[09:05:03.007] 01");
  }
  void linesShowTheBytesAsTheOptionsSay() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, stamped);
    QFETCH(bool, characters);
    QFETCH(QString, line);
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        static_cast<size_t>(bytes.size()));
    const std::optional<QTime> stamp =
        stamped ? std::optional<QTime>(QTime(9, 5, 3, 7)) : std::nullopt;
    QCOMPARE(FormatMonitorLine(data, stamp, characters), line);
  }

  void emptyLinesAreLinesAndClearStartsAfresh() {
    ReceivedDataView view;
    view.AppendLine(QString());
    view.AppendLine(QStringLiteral("41"));
    QCOMPARE(view.lineCount(), 2);
    // The empty first line counts, hence the leading line break.
    QCOMPARE(view.toPlainText(), QStringLiteral("\n41"));
    view.Clear();
    // A cleared QTextDocument still holds one empty block, so the count has to tell that apart
    // from one empty line. The next append must fill that block, not follow it.
    QCOMPARE(view.lineCount(), 0);
    view.AppendLine(QStringLiteral("42"));
    QCOMPARE(view.toPlainText(), QStringLiteral("42"));
  }

  // A controller that reports all day: the oldest lines go, the newest stay.
  void theViewKeepsTheNewestLinesOnly() {
    ReceivedDataView view;
    const int total = ReceivedDataView::kMaxLines + 250;
    for (int i = 0; i < total; ++i) view.AppendLine(QString::number(i));
    QCOMPARE(view.lineCount(), ReceivedDataView::kMaxLines);
    // With 250 lines too many, 0 to 249 are gone and the first block reads 250.
    QCOMPARE(view.document()->firstBlock().text(),
             QString::number(total - ReceivedDataView::kMaxLines));
    QCOMPARE(view.document()->lastBlock().text(), QString::number(total - 1));
  }
};

QTEST_MAIN(ReceivedDataMonitorTest)
#include "received_data_monitor_test.moc"
