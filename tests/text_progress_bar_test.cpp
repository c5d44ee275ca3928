// SPDX-License-Identifier: MIT
// The progress bar with text: what it paints (bar, rest, frame, the text in
// two colours split at the bar's end), which text it shows, when SetPos asks
// for a repaint, the 16-bit range, the text font, and what assistive
// technology reads from it.
#include "text_progress_bar.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "embedded_font.h"
#include "interface_font.h"

namespace {

// Colours no painting of the bar produces, so that each pixel tells who
// painted it.
const QColor kBar(0, 0, 200);             // highlight
const QColor kBackground(255, 255, 255);  // base: the window colour
const QColor kShadow(100, 100, 100);      // dark
const QColor kLight(220, 220, 220);       // midlight
const QColor kUnpainted(255, 0, 255);     // what the image holds before rendering

// The bar's own pixels only: no background of the window, nothing from a
// parent.
QImage Render(TextProgressBar& bar) {
  QImage image(bar.size(), QImage::Format_RGB32);
  image.fill(kUnpainted);
  bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

QColor Pixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// True when some pixel of `area` has colour `colour`.
bool AnyPixel(const QImage& image, const QRect& area, const QColor& colour) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Pixel(image, x, y) == colour) return true;
  return false;
}

// The smallest rectangle holding every pixel of `area` that differs from
// `fill`; empty when there is none.
QRect Ink(const QImage& image, const QRect& area, const QColor& fill) {
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Pixel(image, x, y) != fill) ink |= QRect(x, y, 1, 1);
  return ink;
}

// The text face at 9 points, drawn without antialiasing so that text pixels
// have exactly the text colour.
QFont TextFace(bool bold) {
  QFont font = CreateUiFont(bold, QString::fromStdString(EmbeddedFaceName()));
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// 204 pixels wide: the inner rectangle is 200 wide, from x = 2 to 201.
constexpr int kWidth = 204;
constexpr int kHeight = 20;

struct Bar {
  TextProgressBar control;
  Bar(int minimum, int maximum, int position, const QString& windowText = {}) {
    control.resize(kWidth, kHeight);
    control.SetTextFont(TextFace(false));
    control.SetRange(static_cast<short>(minimum), static_cast<short>(maximum));
    control.SetWindowText(windowText);
    control.SetPos(position);
  }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

class ProgTextCtrlTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    InstallEmbeddedFonts();
    QApplication::setFont(TextFace(false));
    QPalette colours = QApplication::palette();
    colours.setColor(QPalette::Highlight, kBar);
    colours.setColor(QPalette::Base, kBackground);
    colours.setColor(QPalette::Dark, kShadow);
    colours.setColor(QPalette::Midlight, kLight);
    QApplication::setPalette(colours);
  }
  void cleanupTestCase() { RemoveEmbeddedFonts(); }

  void barFillsUpToItsEndAndTheRestIsBackground_data() {
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("barEnd");  // first x of the rest

    QTest::newRow("half") << 0 << 100 << 50 << 102;
    QTest::newRow("none at 0") << 0 << 100 << 0 << 2;
    QTest::newRow("full") << 0 << 100 << 100 << 202;
    QTest::newRow("a third truncates") << 0 << 3 << 1 << 2 + 66;
    QTest::newRow("negative minimum") << -50 << 50 << 0 << 102;
    QTest::newRow("beyond the maximum stops at the inner edge") << 0 << 100 << 150 << 202;
    QTest::newRow("below the minimum is empty") << 0 << 100 << -10 << 2;
    QTest::newRow("largest 16-bit maximum") << 0 << 32767 << 16384 << 2 + 100;
  }

  void barFillsUpToItsEndAndTheRestIsBackground() {
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(int, barEnd);
    Bar bar(minimum, maximum, position);  // no window text: no text at all
    const QImage image = Render(bar.control);

    // Frame: shadow on top and left, light on bottom and right, a pixel of
    // window colour inside it.
    QCOMPARE(Pixel(image, 5, 0), kShadow);
    QCOMPARE(Pixel(image, 0, 5), kShadow);
    QCOMPARE(Pixel(image, 5, kHeight - 1), kLight);
    QCOMPARE(Pixel(image, kWidth - 1, 5), kLight);
    QCOMPARE(Pixel(image, 1, 1), kBackground);
    QCOMPARE(Pixel(image, kWidth - 2, kHeight - 2), kBackground);
    for (int y = 2; y < kHeight - 2; ++y) {
      for (int x = 2; x < kWidth - 2; ++x) {
        const QColor expected = x < barEnd ? kBar : kBackground;
        if (Pixel(image, x, y) != expected)
          QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, not %4")
                               .arg(x)
                               .arg(y)
                               .arg(Pixel(image, x, y).name(), expected.name())));
      }
    }
  }

  // The same text is drawn twice into the same place: in the window colour
  // where the bar covers it and in the highlight colour elsewhere. At 50 %
  // the end runs through the text, so each side must match a bar that
  // covers the whole text or none of it.
  void textChangesColourExactlyAtTheBarsEnd() {
    const QString text = QStringLiteral("WWWWWWWW");
    auto withText = [&](int position) {
      auto bar = std::make_unique<Bar>(0, 100, position);
      bar->control.SetText(text);  // shown at every position
      return Render(bar->control);
    };
    const QImage full = withText(100), empty = withText(0), half = withText(50);
    const QRect inner(2, 2, kWidth - 4, kHeight - 4);
    // The text is visible on either background.
    QVERIFY(AnyPixel(full, inner, kBackground));
    QVERIFY(AnyPixel(empty, inner, kBar));

    constexpr int kBarEnd = 102;
    const QRect covered(2, 2, kBarEnd - 2, kHeight - 4),
        uncovered(kBarEnd, 2, 202 - kBarEnd, kHeight - 4);
    // Text pixels on both sides of the end, each side in its own colour.
    QVERIFY(AnyPixel(half, covered.adjusted(covered.width() - 10, 0, 0, 0), kBackground));
    QVERIFY(AnyPixel(half, uncovered.adjusted(0, 0, 10 - uncovered.width(), 0), kBar));
    for (int y = 2; y < kHeight - 2; ++y) {
      for (int x = 2; x < kWidth - 2; ++x) {
        const QImage& expected = x < kBarEnd ? full : empty;
        if (half.pixel(x, y) != expected.pixel(x, y))
          QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) differs").arg(x).arg(y)));
      }
    }
  }

  void textIsCentred() {
    Bar bar(0, 100, 0);
    bar.control.SetText(QStringLiteral("42%"));
    const QImage image = Render(bar.control);
    const QRect ink = Ink(image, QRect(2, 2, kWidth - 4, kHeight - 4), kBackground);
    QVERIFY(!ink.isEmpty());
    const QPointF middle(kWidth / 2.0, kHeight / 2.0);
    const QPointF inkMiddle = QRectF(ink).center();
    QVERIFY2(
        qAbs(inkMiddle.x() - middle.x()) <= 2 && qAbs(inkMiddle.y() - middle.y()) <= 3,
        qPrintable(QStringLiteral("ink centre (%1, %2)").arg(inkMiddle.x()).arg(inkMiddle.y())));
  }

  void shownText_data() {
    QTest::addColumn<QString>("windowText");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("override");
    QTest::addColumn<QString>("shown");

    const QString none;
    QTest::newRow("percentage") << "%d" << 0 << 100 << 42 << none << "42%";
    QTest::newRow("percentage 0 is empty") << "%d" << 0 << 100 << 0 << none << "";
    QTest::newRow("word and percentage") << "Upload %d" << 0 << 200 << 50 << none << "Upload 25%";
    QTest::newRow("truncated") << "%d" << 0 << 3 << 2 << none << "66%";
    QTest::newRow("beyond the maximum") << "%d" << 0 << 100 << 150 << none << "150%";
    QTest::newRow("no conversion") << "Ready" << 0 << 100 << 30 << none << "Ready";
    QTest::newRow("no conversion at 0") << "Ready" << 0 << 100 << 0 << none << "";
    QTest::newRow("a percent sign of its own") << "%d%%" << 0 << 100 << 42 << none << "42%%";
    QTest::newRow("other conversions shown as they are")
        << "%s %d %x" << 0 << 100 << 42 << none << "%s 42% %x";
    QTest::newRow("override at 0") << "%d" << 0 << 100 << 0 << "File ready"
                                   << "File ready";
    QTest::newRow("override over a percentage") << "%d" << 0 << 100 << 77 << "File ready"
                                                << "File ready";
    QTest::newRow("empty range shows nothing") << "%d" << 0 << 0 << 5 << "File ready"
                                               << "";
  }

  // The text named, and the same pixels as that text given as the override.
  void shownText() {
    QFETCH(QString, windowText);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(QString, override);
    QFETCH(QString, shown);
    Bar bar(minimum, maximum, position, windowText);
    if (!override.isEmpty()) bar.control.SetText(override);
    QCOMPARE(bar.control.DisplayedText(), shown);

    Bar reference(minimum, maximum, position);
    reference.control.SetText(shown);
    QCOMPARE(Render(bar.control), Render(reference.control));
  }

  void nextSetPosClearsTheOverride() {
    Bar bar(0, 100, 10, QStringLiteral("%d"));
    bar.control.SetText(QStringLiteral("File ready"));
    QCOMPARE(bar.control.DisplayedText(), QStringLiteral("File ready"));
    QCOMPARE(bar.control.SetPos(20), 10);
    QCOMPARE(bar.control.DisplayedText(), QStringLiteral("20%"));
  }

  void setPosStoresWithoutClampingAndReturnsThePrevious() {
    Bar bar(0, 100, 0);
    QCOMPARE(bar.control.SetPos(150), 0);
    QCOMPARE(bar.control.SetPos(-3), 150);
    QCOMPARE(bar.control.GetPos(), -3);
    bar.control.SetRange(7, 7);
    QCOMPARE(bar.control.SetPos(9), -3);
    QCOMPARE(bar.control.GetPos(), 9);
  }

  // The update page sets the maximum to the image length / 100, which the
  // 16-bit range keeps as its low 16 bits.
  void rangeIsSixteenBits_data() {
    QTest::addColumn<int>("imageLength");
    QTest::addColumn<int>("heldMaximum");
    QTest::addColumn<bool>("painted");

    QTest::newRow("3,276,799 bytes") << 3276799 << 32767 << true;
    QTest::newRow("3,276,800 bytes wraps negative") << 3276800 << -32768 << false;
    QTest::newRow("6,553,600 bytes wraps to 0") << 6553600 << 0 << false;
    QTest::newRow("6,553,700 bytes wraps to 1") << 6553700 << 1 << true;
  }

  void rangeIsSixteenBits() {
    QFETCH(int, imageLength);
    QFETCH(int, heldMaximum);
    QFETCH(bool, painted);
    Bar bar(0, 100, 0, QStringLiteral("%d"));
    const int blocks = imageLength / 100;
    bar.control.SetRange(0, blocks);
    int minimum = -1, maximum = -1;
    bar.control.GetRange(minimum, maximum);
    QCOMPARE(minimum, 0);
    QCOMPARE(maximum, heldMaximum);

    bar.control.SetPos(1);
    bar.control.SetText(QStringLiteral("File ready"));
    const QImage image = Render(bar.control);
    const bool untouched = !AnyPixel(image, image.rect(), kBar) &&
                           !AnyPixel(image, image.rect(), kBackground) &&
                           !AnyPixel(image, image.rect(), kShadow);
    QCOMPARE(!untouched, painted);
    QCOMPARE(bar.control.DisplayedText().isEmpty(), !painted);
  }

  void emptyRangePaintsNothing_data() {
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::newRow("0..0") << 0 << 0 << 5;
    QTest::newRow("0..0 at 0") << 0 << 0 << 0;
    QTest::newRow("minimum above maximum") << 10 << 5 << 7;
  }

  void emptyRangePaintsNothing() {
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, position);
    Bar bar(minimum, maximum, position, QStringLiteral("%d"));
    bar.control.SetText(QStringLiteral("File ready"));
    const QImage image = Render(bar.control);
    QImage untouched(image.size(), image.format());
    untouched.fill(kUnpainted);
    QCOMPARE(image, untouched);
  }

  // From a start position to the next: does SetPos ask for a repaint, and
  // does the shown widget then get one? 204 pixels wide, range 0..1000.
  void setPosRepaintsOnlyWhenTheBarWidthChangesOrAtZero_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("next");
    QTest::addColumn<bool>("repaints");

    QTest::newRow("same width, not 0 %") << 204 << 1000 << 500 << 501 << false;
    QTest::newRow("same position") << 204 << 1000 << 500 << 500 << false;
    QTest::newRow("width grows") << 204 << 1000 << 500 << 505 << true;
    QTest::newRow("width shrinks") << 204 << 1000 << 505 << 500 << true;
    QTest::newRow("same width at 0 %") << 204 << 1000 << 1 << 2 << true;
    QTest::newRow("same position at 0 %") << 204 << 1000 << 0 << 0 << true;
    QTest::newRow("back to 0") << 204 << 1000 << 500 << 0 << true;
    // Only the bar's pixels count: a new percentage at the same width waits.
    QTest::newRow("10 % to 11 %, same width") << 50 << 1000 << 100 << 110 << false;
    QTest::newRow("empty range, again") << 204 << 0 << 5 << 6 << false;
  }

  void setPosRepaintsOnlyWhenTheBarWidthChangesOrAtZero() {
    QFETCH(int, width);
    QFETCH(int, maximum);
    QFETCH(int, start);
    QFETCH(int, next);
    QFETCH(bool, repaints);
    TextProgressBar bar;
    bar.resize(width, kHeight);
    bar.SetRange(0, static_cast<short>(maximum));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.SetPos(start);
    PaintCounter counter;
    bar.installEventFilter(&counter);
    QTest::qWait(10);
    counter.paints = 0;

    const int before = bar.repaintRequests();
    bar.SetPos(next);
    QCOMPARE(bar.repaintRequests() - before, repaints ? 1 : 0);
    if (repaints) {
      QTRY_VERIFY(counter.paints > 0);
    } else {
      QTest::qWait(20);
      QCOMPARE(counter.paints, 0);
    }
  }

  // A resize forgets the drawn width: going back to the old width and the old
  // bar width still repaints.
  void setPosAfterAResizeRepaints() {
    TextProgressBar bar;
    bar.resize(kWidth, kHeight);
    bar.SetRange(0, 1000);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.SetPos(500);
    int before = bar.repaintRequests();
    bar.SetPos(501);
    QCOMPARE(bar.repaintRequests(), before);  // same width: none

    bar.resize(kWidth + 100, kHeight);
    bar.resize(kWidth, kHeight);
    QCOMPARE(bar.width(), kWidth);
    before = bar.repaintRequests();
    bar.SetPos(501);
    QCOMPARE(bar.repaintRequests(), before + 1);
  }

  void onlySetRangeLeavesThePaintAlone() {
    TextProgressBar bar;
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"SetRange", [&] { bar.SetRange(0, 50); }},
        {"SetText", [&] { bar.SetText(QStringLiteral("File ready")); }},
        {"SetWindowText", [&] { bar.SetWindowText(QStringLiteral("%d")); }},
        {"SetTextFont", [&] { bar.SetTextFont(TextFace(true)); }},
    };
    for (const auto& [name, call] : calls) {
      const int before = bar.repaintRequests();
      call();
      QVERIFY2(bar.repaintRequests() - before == (std::string_view(name) == "SetRange" ? 0 : 1),
               name);
    }
  }

  // The four colours are read at construction; the frame and the margin take
  // the palette of the moment.
  void barColoursAreReadOnce() {
    Bar bar(0, 100, 50);
    QPalette changed = bar.control.palette();
    const QColor newHighlight(0, 160, 0), newBase(250, 250, 0);
    changed.setColor(QPalette::Highlight, newHighlight);
    changed.setColor(QPalette::Base, newBase);
    bar.control.setPalette(changed);
    const QImage image = Render(bar.control);
    QCOMPARE(Pixel(image, 10, kHeight / 2), kBar);
    QCOMPARE(Pixel(image, 150, kHeight / 2), kBackground);
    QCOMPARE(Pixel(image, 1, 1), newBase);
  }

  // The update page hands over the bold interface font; the text is drawn in
  // the same face and size without bold.
  void textFontIsANormalWeightCopy() {
    const QFont bold = TextFace(true);
    Bar fromBold(0, 100, 0);
    fromBold.control.SetTextFont(bold);
    fromBold.control.SetText(QStringLiteral("Uploading"));
    QVERIFY(fromBold.control.textFont().has_value());
    const QFont& used = *fromBold.control.textFont();
    QCOMPARE(used.weight(), QFont::Normal);
    QCOMPARE(used.family(), bold.family());
    QCOMPARE(used.pointSize(), kUiFontPoints);
    QCOMPARE(used.styleStrategy(), bold.styleStrategy());

    Bar fromNormal(0, 100, 0);
    fromNormal.control.SetTextFont(TextFace(false));
    fromNormal.control.SetText(QStringLiteral("Uploading"));
    QCOMPARE(Render(fromBold.control), Render(fromNormal.control));

    // Without a text font the widget's own font draws, here the bold one.
    TextProgressBar widgetFont;
    widgetFont.resize(kWidth, kHeight);
    widgetFont.setFont(bold);
    widgetFont.SetText(QStringLiteral("Uploading"));
    QVERIFY(!widgetFont.textFont().has_value());
    QVERIFY(Render(widgetFont) != Render(fromNormal.control));
  }

  void assistiveTechnologyReadsTheTextAndTheValue() {
    Bar bar(0, 200, 50, QStringLiteral("Upload %d"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bar.control);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::ProgressBar);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("firmware progress"));
    QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("Upload 25%"));
    QAccessibleValueInterface* value = accessible->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), 50);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 200);

    bar.control.SetText(QStringLiteral("File ready"));
    QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("File ready"));
  }
};

QTEST_MAIN(ProgTextCtrlTest)
#include "text_progress_bar_test.moc"
