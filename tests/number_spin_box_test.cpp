// SPDX-License-Identifier: MIT
// The numeric spin control: steps read and write the edit's text, clamp or
// wrap at the limits, keep the position in step, and look the same to the
// user's keys, wheel and arrows; a comma locale formats and reads alike.
#include "number_spin_box.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// Filled by position in braces, so the order minimum, maximum, step matters to the callers.
struct Limits {
  double minimum, maximum, step;
};
// Makes (3.0 - 0.5) / 0.5 = 5 positions above the minimum; kReply makes 5.0 / 0.1 = 50.
const Limits kPulse{0.5, 3.0, 0.5};
const Limits kReply{0.0, 5.0, 0.1};

// The spin box's own edit, which it keeps to itself and its subclasses.
QLineEdit* Edit(QAbstractSpinBox& spin) { return spin.findChild<QLineEdit*>(); }

// As the entry panel sets up its two controls: one decimal, no trimming.
void SetUp(NumberSpinBox& spin, Limits limits, int decimals = 1, bool trimZeros = false) {
  spin.minimum = limits.minimum;
  spin.maximum = limits.maximum;
  spin.step = limits.step;
  spin.decimals = decimals;
  spin.trimZeros = trimZeros;
  // The assignments above are to plain fields. This call derives the position count from them and
  // aligns the position with the text already in the edit.
  spin.ApplyLimits();
}

// LC_NUMERIC for one scope; the previous one comes back even when a check
// fails half-way.
class NumericLocale {
 public:
  // A null name only queries. The result is copied into a string because a later setlocale may
  // overwrite the buffer it points to.
  explicit NumericLocale(const char* name) : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    // On failure setlocale returns null and leaves the locale unchanged, so callers must check
    // ok() before relying on the separator.
    ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~NumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

enum Gesture { KeyUp, KeyDown, PageUp, PageDown, WheelUp, WheelDown, UpArrow, DownArrow };

// Sends real key, wheel and mouse events to the widget instead of calling stepBy, so Qt's own
// event handling is exercised too. The mouse gestures need a widget that has its final size.
void Perform(QAbstractSpinBox& spin, Gesture gesture) {
  // The arrows sit at the right edge, the up arrow over the down arrow.
  const QPoint upArrow(spin.width() - 4, spin.height() / 4);
  // With a height of 24 the clicks land at y = 6 for up and y = 18 for down.
  const QPoint downArrow(spin.width() - 4, spin.height() * 3 / 4);
  switch (gesture) {
    case KeyUp: QTest::keyClick(&spin, Qt::Key_Up); break;
    case KeyDown: QTest::keyClick(&spin, Qt::Key_Down); break;
    case PageUp: QTest::keyClick(&spin, Qt::Key_PageUp); break;
    case PageDown: QTest::keyClick(&spin, Qt::Key_PageDown); break;
    case WheelUp:
    case WheelDown: {
      const QPoint middle = spin.rect().center();
      // An angle delta of 120 is one notch of an ordinary mouse wheel; its sign gives the
      // direction.
      QWheelEvent wheel(middle, spin.mapToGlobal(middle), QPoint(),
                        QPoint(0, gesture == WheelUp ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      // sendEvent delivers synchronously, so the event can live on the stack.
      QApplication::sendEvent(&spin, &wheel);
      break;
    }
    case UpArrow: QTest::mouseClick(&spin, Qt::LeftButton, Qt::NoModifier, upArrow); break;
    case DownArrow: QTest::mouseClick(&spin, Qt::LeftButton, Qt::NoModifier, downArrow); break;
  }
}

}  // namespace

class NumSpinCtrlTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives the text to start from, the steps to take, and the text and position expected
  // afterwards. Position counts steps above the minimum: 1.5 on the pulse control is (1.5 - 0.5) /
  // 0.5 = 2.
  void stepsReadAndWriteTheText_data() {
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("clicks");  // single steps; the sign is the direction
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("position");

    const Limits p = kPulse, r = kReply;
    QTest::newRow("pulse: up from 3.0 stays")
        << p.minimum << p.maximum << p.step << 1 << false << "3.0" << 1 << "3.0" << 5;
    QTest::newRow("pulse: down from 0.5 stays")
        << p.minimum << p.maximum << p.step << 1 << false << "0.5" << -1 << "0.5" << 0;
    QTest::newRow("pulse: up from 1.0")
        << p.minimum << p.maximum << p.step << 1 << false << "1.0" << 1 << "1.5" << 2;
    QTest::newRow("reply: down from 0.0 stays")
        << r.minimum << r.maximum << r.step << 1 << false << "0.0" << -1 << "0.0" << 0;
    QTest::newRow("reply: up from 5.0 stays")
        << r.minimum << r.maximum << r.step << 1 << false << "5.0" << 1 << "5.0" << 50;
    // Adding 0.1 ten times in binary gives slightly less than 1. Going through the one-decimal
    // text at each step rounds that error away.
    QTest::newRow("reply: ten up from 0.0")
        << r.minimum << r.maximum << r.step << 1 << false << "0.0" << 10 << "1.0" << 10;
    QTest::newRow("reply: ten down from 5.0")
        << r.minimum << r.maximum << r.step << 1 << false << "5.0" << -10 << "4.0" << 40;
    // Unreadable text counts as 0.0, so a single step up shows 0.1; the next row expects the same
    // for letters.
    QTest::newRow("reply: empty text is 0.0")
        << r.minimum << r.maximum << r.step << 1 << false << "" << 1 << "0.1" << 1;
    QTest::newRow("reply: not a number is 0.0")
        << r.minimum << r.maximum << r.step << 1 << false << "x" << 1 << "0.1" << 1;
    QTest::newRow("wrap: up past maximum")
        << p.minimum << p.maximum << p.step << 1 << true << "3.0" << 1 << "0.5" << 0;
    QTest::newRow("wrap: down past minimum")
        << p.minimum << p.maximum << p.step << 1 << true << "0.5" << -1 << "3.0" << 5;
    // Three steps run 4.9, 5.0, 0.0, 0.1: the maximum itself is shown before the wrap, and the
    // wrap lands exactly on the minimum.
    QTest::newRow("wrap: round trip")
        << r.minimum << r.maximum << r.step << 1 << true << "4.9" << 3 << "0.1" << 1;
    // 0.2 + 0.1 and 0.3 - 0.2 miss the limit by rounding only: no wrap.
    QTest::newRow("wrap: noise above maximum")
        << 0.0 << 0.3 << 0.1 << -1 << true << "0.2" << 1 << "0.3" << 2;
    // 0.3 - 0.2 comes out just under 0.1, yet must count as reaching the minimum. In the row
    // before, the position is 2 because 0.3 / 0.1 falls just short of 3 and is truncated.
    QTest::newRow("wrap: noise below minimum")
        << 0.1 << 1.0 << 0.2 << -1 << true << "0.3" << -1 << "0.1" << 0;
  }

  void stepsReadAndWriteTheText() {
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);
    QFETCH(int, decimals);
    QFETCH(bool, wrap);
    QFETCH(QString, start);
    QFETCH(int, clicks);
    QFETCH(QString, shown);
    QFETCH(int, position);

    NumberSpinBox spin;
    spin.setWrapping(wrap);
    // The start text goes in before SetUp, whose ApplyLimits call then aligns the position with
    // it.
    Edit(spin)->setText(start);
    SetUp(spin, {minimum, maximum, step}, decimals);
    QSignalSpy stepped(&spin, &NumberSpinBox::stepped);
    // Steps are taken one at a time so that each reads back the text the previous one wrote, and
    // each is counted by the spy.
    for (int i = 0; i < std::abs(clicks); ++i) spin.stepBy(clicks > 0 ? 1 : -1);
    QCOMPARE(spin.text(), shown);
    QCOMPARE(spin.position(), position);
    // A step that is held at a limit is announced as well: the row going up from 3.0 expects one
    // signal although the text stays.
    QCOMPARE(stepped.count(), std::abs(clicks));
  }

  // With decimals at -1 the number is formatted as %g does; from 0 up it is the count of decimals.
  // trimZeros then removes trailing zeros, and the separator too if nothing is left behind it.
  void formatting_data() {
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("trimZeros");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("%g: 0.1") << -1 << true << 0.1 << "0.1";
    QTest::newRow("%g: 2.5") << -1 << true << 2.5 << "2.5";
    QTest::newRow("%g: 2.5 untrimmed") << -1 << false << 2.5 << "2.5";
    QTest::newRow("panel: 0.5") << 1 << false << 0.5 << "0.5";
    QTest::newRow("panel: 3.0") << 1 << false << 3.0 << "3.0";
    QTest::newRow("panel: 0.0") << 1 << false << 0.0 << "0.0";
    QTest::newRow("untrimmed 3.000") << 3 << false << 3.0 << "3.000";
    QTest::newRow("2.500 trimmed") << 3 << true << 2.5 << "2.5";
    QTest::newRow("3.000 trimmed") << 3 << true << 3.0 << "3";
    // Zeros are trimmed only behind a separator; without that rule 100 would shrink to 1.
    QTest::newRow("100 has no separator") << 0 << true << 100.0 << "100";
    QTest::newRow("exponent: mantissa trimmed") << 6 << true << 1.5e10 << "1.5e+10";
    // 2.000e+10 loses its zeros and separator in the mantissa, while the final zero of the
    // exponent must survive, or the value would change.
    QTest::newRow("exponent: whole mantissa") << 3 << true << 2e10 << "2e+10";
    QTest::newRow("exponent: small") << 4 << true << 1.25e-7 << "1.25e-07";
    QTest::newRow("exponent: untrimmed") << 6 << false << 1.5e10 << "1.500000e+10";
  }

  void formatting() {
    QFETCH(int, decimals);
    QFETCH(bool, trimZeros);
    QFETCH(double, value);
    QFETCH(QString, shown);

    NumberSpinBox spin;
    spin.decimals = decimals;
    spin.trimZeros = trimZeros;
    // The formatter is checked by itself and then through SetValue, which must put the same text
    // into the edit.
    QCOMPARE(QString::fromStdString(spin.FormatValue(value)), shown);
    spin.SetValue(value);
    QCOMPARE(spin.text(), shown);
  }

  void aFormatReplacesTheBuiltInOne() {
    NumberSpinBox spin;
    spin.decimals = 1;
    // Takes precedence over decimals, which would have shown 1.5 here.
    spin.format = "%.2f s";
    spin.SetValue(1.5);
    QCOMPARE(spin.text(), QStringLiteral("1.50 s"));
    // Reading takes the number at the front and ignores the unit after it.
    QCOMPARE(spin.GetValue(), 1.5);
  }

  // Text and position are set separately: SetValue writes the one, SyncPosition the other. An
  // owner that wants them to agree has to call both with the same value.
  void setValueLeavesThePositionAndSyncPositionTheText() {
    NumberSpinBox spin;
    SetUp(spin, kReply);
    spin.SetValue(2.5);
    QCOMPARE(spin.position(), 0);
    // 4.0 of 5.0 over 50 positions is 40, whatever the text says.
    spin.SyncPosition(4.0);
    QCOMPARE(spin.position(), 40);
    QCOMPARE(spin.text(), QStringLiteral("2.5"));
  }

  void syncPosition_data() {
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("position");

    QTest::newRow("above the range: positionCount") << 0.5 << 3.0 << 0.5 << 7.5 << 5;
    QTest::newRow("below the range: 0") << 0.5 << 3.0 << 0.5 << 0.0 << 0;
    // (0.75 - 0.5) / 2.5 * 5 is exactly 0.5 and rounds up to 1; the next row gives 0.4998 and
    // rounds down to 0.
    QTest::newRow("halves go up") << 0.5 << 3.0 << 0.5 << 0.75 << 1;
    QTest::newRow("just below a half goes down") << 0.5 << 3.0 << 0.5 << 0.7499 << 0;
    QTest::newRow("reply 2.3") << 0.0 << 5.0 << 0.1 << 2.3 << 23;
    // A million steps don't fit, so the range is spread over 32767 positions and the maximum still
    // maps to the last one.
    QTest::newRow("the top of a capped range") << 0.0 << 1e6 << 1.0 << 1e6 << 32767;
  }

  void syncPosition() {
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);
    QFETCH(double, value);
    QFETCH(int, position);

    NumberSpinBox spin;
    SetUp(spin, {minimum, maximum, step});
    spin.SyncPosition(value);
    QCOMPARE(spin.position(), position);
  }

  void aPositionBeyondSixteenBitsKeepsItsLowHalf() {
    NumberSpinBox spin;
    SetUp(spin, {0.0, 1.0, 1.0});
    // Set after SetUp, because ApplyLimits would have replaced it with 1.
    spin.positionCount = 40000;
    spin.SyncPosition(1.0);
    // The position is kept as a signed 16-bit number: 40000 is above 32767 and reads back as
    // -25536.
    QCOMPARE(spin.position(), 40000 - 65536);
  }

  void equalLimitsLeaveThePositionAlone() {
    NumberSpinBox spin;
    SetUp(spin, kReply);
    spin.SyncPosition(3.0);
    // With no span between the limits there is no ratio to compute, so the position stays at the
    // 30 that 3.0 gave, for values below and above the limit alike.
    spin.minimum = spin.maximum = 2.0;
    spin.SyncPosition(0.0);
    QCOMPARE(spin.position(), 30);
    spin.SyncPosition(9.0);
    QCOMPARE(spin.position(), 30);
  }

  void applyLimits_data() {
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("positionCount");

    QTest::newRow("pulse") << 0.5 << 3.0 << 0.5 << 5;
    QTest::newRow("reply") << 0.0 << 5.0 << 0.1 << 50;
    // (0.5 - 3.0) / 0.5 is -5; the count takes the magnitude.
    QTest::newRow("limits the other way round") << 3.0 << 0.5 << 0.5 << 5;
    // 1.0 / 0.3 is about 3.33, which leaves 3 whole steps.
    QTest::newRow("truncated toward zero") << 0.0 << 1.0 << 0.3 << 3;
    QTest::newRow("capped at 32767") << 0.0 << 1e6 << 0.5 << 32767;
  }

  void applyLimits() {
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);
    QFETCH(int, positionCount);

    NumberSpinBox spin;
    Edit(spin)->setText(QStringLiteral("1.0"));
    SetUp(spin, {minimum, maximum, step});
    QCOMPARE(spin.positionCount, positionCount);
    // The widget's own range has to follow the computed count, since the position moves within it.
    QCOMPARE(spin.rangeMaximum(), positionCount);
    // Re-aligned with the text already there.
    spin.SyncPosition(1.0);
    const int aligned = spin.position();
    // Moves the position to the bottom first, so that ApplyLimits has to bring it back from the
    // text 1.0 by itself.
    spin.SyncPosition(minimum);
    spin.ApplyLimits();
    QCOMPARE(spin.position(), aligned);
  }

  void constructionAppliesTheDefaultLimits() {
    NumberSpinBox spin;
    QCOMPARE(spin.rangeMaximum(), 100);
    QCOMPARE(spin.positionCount, 100);
    QCOMPARE(spin.position(), 0);
  }

  // The window is made when the widget is first polished; by then the owner
  // may have set the step to 0, which leaves the range as it was.
  void makingTheWindowAppliesTheLimitsUnlessStepIsZero_data() {
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("rangeMaximum");
    QTest::addColumn<int>("positionCount");
    QTest::addColumn<int>("position");

    // Limits of 0.5 to 3.0 give 5 positions, and the text 1.5 lies at (1.5 - 0.5) / 0.5 = 2.
    QTest::newRow("step 0.5: applied") << 0.5 << 5 << 5 << 2;
    // The 100 is the range set at construction and the 7 is the test's own marker; both survive
    // when the limits are not applied.
    QTest::newRow("step 0: skipped") << 0.0 << 100 << 7 << 0;
  }

  void makingTheWindowAppliesTheLimitsUnlessStepIsZero() {
    QFETCH(double, step);
    QFETCH(int, rangeMaximum);
    QFETCH(int, positionCount);
    QFETCH(int, position);

    NumberSpinBox spin;
    spin.minimum = 0.5;
    spin.maximum = 3.0;
    spin.step = step;
    spin.positionCount = 7;
    Edit(spin)->setText(QStringLiteral("1.5"));
    // Polishes the widget without showing it, which is enough to trigger the step under test.
    spin.ensurePolished();
    QCOMPARE(spin.rangeMaximum(), rangeMaximum);
    QCOMPARE(spin.positionCount, positionCount);
    QCOMPARE(spin.position(), position);
  }

  void userGesturesStepTheReadOnlyEdit_data() {
    QTest::addColumn<int>("gesture");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("position");

    QTest::newRow("up key") << int(KeyUp) << "2.1" << 21;
    QTest::newRow("down key") << int(KeyDown) << "1.9" << 19;
    // A page is ten steps: 2.0 + 10 * 0.1 = 3.0.
    QTest::newRow("page up") << int(PageUp) << "3.0" << 30;
    QTest::newRow("page down") << int(PageDown) << "1.0" << 10;
    QTest::newRow("wheel up") << int(WheelUp) << "2.1" << 21;
    QTest::newRow("wheel down") << int(WheelDown) << "1.9" << 19;
    QTest::newRow("up arrow") << int(UpArrow) << "2.1" << 21;
    QTest::newRow("down arrow") << int(DownArrow) << "1.9" << 19;
  }

  void userGesturesStepTheReadOnlyEdit() {
    QFETCH(int, gesture);
    QFETCH(QString, shown);
    QFETCH(int, position);

    NumberSpinBox spin;
    SetUp(spin, kReply);
    spin.SetValue(2.0);
    spin.SyncPosition(2.0);
    // Perform works out the arrow positions from the widget's size, so the size is settled before
    // showing.
    spin.resize(spin.sizeHint());
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    // Created after the setup, so it counts the gesture alone.
    QSignalSpy stepped(&spin, &NumberSpinBox::stepped);

    Perform(spin, Gesture(gesture));
    QCOMPARE(spin.text(), shown);
    QCOMPARE(spin.position(), position);
    // One gesture gives one signal, including a page key that moves ten steps.
    QCOMPARE(stepped.count(), 1);
    QVERIFY(Edit(spin)->isReadOnly());
    // Only the inner edit is read-only. Qt refuses to step a spin box that is read-only itself, so
    // setting it there would disable keys, wheel and arrows.
    QVERIFY(!spin.isReadOnly());
  }

  void typingDoesNotChangeTheText() {
    NumberSpinBox spin;
    SetUp(spin, kReply);
    spin.SetValue(2.0);
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    // Puts the cursor behind the text, where an accepted 9 would give 2.09.
    QTest::keyClick(&spin, Qt::Key_End);
    QTest::keyClicks(&spin, QStringLiteral("9"));
    QCOMPARE(spin.text(), QStringLiteral("2.0"));
  }

  void onlyUserStepsAreAnnounced() {
    NumberSpinBox spin;
    // Attached before SetUp, so that a signal from any of the setting calls below would be
    // counted.
    QSignalSpy stepped(&spin, &NumberSpinBox::stepped);
    SetUp(spin, kReply);
    spin.SetValue(1.0);
    spin.SyncPosition(1.0);
    spin.ApplyLimits();
    QCOMPARE(stepped.count(), 0);
    QTest::keyClick(&spin, Qt::Key_Up);
    QCOMPARE(stepped.count(), 1);
  }

  void theHintHasRoomForTheWiderLimit() {
    NumberSpinBox spin;
    SetUp(spin, {0.0, 12345.6, 0.1});
    // Uses exactly the hinted size; the text of the maximum, much longer than that of the minimum,
    // has to fit in it.
    spin.resize(spin.sizeHint());
    spin.SetValue(12345.6);
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    const int textWidth = Edit(spin)->fontMetrics().horizontalAdvance(spin.text());
    QVERIFY2(
        Edit(spin)->width() > textWidth,
        qPrintable(
            QStringLiteral("edit %1 px for text %2 px").arg(Edit(spin)->width()).arg(textWidth)));
  }

  void accessibilityShowsTheText() {
    NumberSpinBox spin;
    SetUp(spin, kPulse);
    spin.SetValue(2.5);
    QCOMPARE(spin.text(), QStringLiteral("2.5"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&spin);
    QVERIFY(accessible);
    // Assistive tools must get the displayed text, not the position, which SetValue has left
    // behind.
    QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("2.5"));
  }

  // LC_NUMERIC with a comma: formatting and reading must agree, or each step
  // would read "0,1" as 0 and never get past 0,1.
  void aCommaLocaleFormatsAndReadsAlike() {
    // The locale is built here, so the test doesn't depend on which ones are installed. Declared
    // before the NumericLocale, the directory outlives it, and the old locale is back before the
    // files go.
    QTemporaryDir locales;
    QVERIFY(locales.isValid());
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))});
    QVERIFY2(localedef.waitForFinished(60000),
             "localedef did not finish (scripts/install-deps installs it)");
    QVERIFY2(localedef.exitStatus() == QProcess::NormalExit && localedef.exitCode() == 0,
             qPrintable(
                 QStringLiteral("localedef failed (package locales, see scripts/install-deps): ") +
                 QString::fromLocal8Bit(localedef.readAllStandardError())));
    // glibc reads LOCPATH at each setlocale.
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    NumericLocale comma("de_DE.UTF-8");
    // Needed only for the switch above; left set, it would send later locale lookups to the
    // temporary directory.
    qunsetenv("LOCPATH");
    QVERIFY2(comma.ok(), "setlocale(LC_NUMERIC, \"de_DE.UTF-8\") failed with the built locale");

    // The separator is read at construction.
    NumberSpinBox spin;
    // The spin box must therefore be created after the switch of locale, not before it.
    QCOMPARE(spin.decimalSeparator, ',');
    SetUp(spin, kReply);
    spin.SetValue(0.5);
    QCOMPARE(spin.text(), QStringLiteral("0,5"));
    QCOMPARE(spin.GetValue(), 0.5);
    spin.SetValue(0.0);
    for (int i = 0; i < 10; ++i) spin.stepBy(1);
    QCOMPARE(spin.text(), QStringLiteral("1,0"));
    spin.decimals = 3;
    spin.trimZeros = true;
    // Trimming has to recognise the comma as well: 2,500 becomes 2,5.
    QCOMPARE(QString::fromStdString(spin.FormatValue(2.5)), QStringLiteral("2,5"));
  }
};

// Supplies a main that creates the QApplication the widgets need before it runs the tests.
QTEST_MAIN(NumSpinCtrlTest)
#include "number_spin_box_test.moc"
