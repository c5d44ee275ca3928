// SPDX-License-Identifier: MIT
// The send count's spin box: user steps change its read-only digits and are
// announced; the owner's own setValue is not.
#include "count_spin_box.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Sends real key presses to a shown spin box and counts its `stepped` signals, so the displayed
// digits, the value and the announcements are checked together after each key.
class CountSpinBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void keysStepTheReadOnlyDigitsWithinTheRange() {
    CountSpinBox count;
    count.setRange(1, 4);
    QSignalSpy stepped(&count, &CountSpinBox::stepped);
    count.setValue(1);
    QCOMPARE(stepped.count(), 0);
    count.show();
    QVERIFY(QTest::qWaitForWindowExposed(&count));

    QTest::keyClick(&count, Qt::Key_Up);
    QCOMPARE(count.text(), QStringLiteral("2"));
    QCOMPARE(stepped.count(), 1);
    // Page Up steps by 10 in Qt, so 2 is cut to the maximum of 4 and still announced once.
    QTest::keyClick(&count, Qt::Key_PageUp);
    QCOMPARE(count.value(), 4);
    QCOMPARE(stepped.count(), 2);
    QTest::keyClick(&count, Qt::Key_Down);
    QCOMPARE(count.text(), QStringLiteral("3"));
    QCOMPARE(stepped.count(), 3);

    QTest::keyClick(&count, Qt::Key_End);
    QTest::keyClick(&count, Qt::Key_Backspace);
    QCOMPARE(count.text(), QStringLiteral("3"));
    // Only the inner line edit is read-only; a read-only spin box would ignore the stepping keys
    // too.
    QVERIFY(count.findChild<QLineEdit*>()->isReadOnly());
    QVERIFY(!count.isReadOnly());
  }
};

QTEST_MAIN(CountSpinBoxTest)
#include "count_spin_box_test.moc"
