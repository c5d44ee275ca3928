// SPDX-License-Identifier: MIT
// The main frame: the edge snap, the fixed size taken from the form, the
// window hints, the title that never changes and the icon.
//
// By default on the offscreen platform. With --on-x11 (run under xvfb-run by
// ctest) it checks that the frame really snaps when the window system lets a
// program place its window.
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "edge_snap.h"
#include "main_window.h"

namespace {

// Compared both with the widget's title and with the one the platform window received.
const QString kTitle = QStringLiteral("QUILOR Scheduler Utility");

// The three ways a form can come by its size: a plain resize, equal minimum and maximum sizes, or
// a layout whose child dictates it.
enum class FormSizing { kResized, kFixed, kByLayout };

// Returns a form without a parent. SetForm makes it a child of the frame, which then deletes it,
// so callers pass it on and don't free it.
QWidget* MakeForm(FormSizing sizing, QSize size) {
  auto* form = new QWidget;
  switch (sizing) {
    case FormSizing::kResized: form->resize(size); break;
    case FormSizing::kFixed: form->setFixedSize(size); break;
    case FormSizing::kByLayout: {
      auto* layout = new QHBoxLayout(form);
      // Default margins would be added around the content, and the form would come out larger than
      // `size`.
      layout->setContentsMargins(0, 0, 0, 0);
      auto* content = new QWidget(form);
      // The form itself is not resized here; its size can be learned only from the layout.
      content->setFixedSize(size);
      layout->addWidget(content);
      break;
    }
  }
  return form;
}

}  // namespace

// Lets QTest store a FormSizing in a data column. The macro has to stand outside the namespaces,
// after the enum.
Q_DECLARE_METATYPE(FormSizing)

class MainFrameTest : public QObject {
  Q_OBJECT

 private slots:
  void snap_data() {
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QRect>("proposed");
    QTest::addColumn<QPoint>("snapped");
    // The edges meant here are x + width = 1920 and y + height = 1040; QRect::right() and bottom()
    // would give one less.
    const QRect desktop(0, 0, 1920, 1040);
    QTest::newRow("10 from the left") << desktop << QRect(10, 100, 900, 700) << QPoint(0, 100);
    QTest::newRow("sticking out on the left")
        << desktop << QRect(-5, 100, 900, 700) << QPoint(-5, 100);
    QTest::newRow("right edge at 1910")
        << desktop << QRect(1010, 100, 900, 700) << QPoint(1020, 100);
    QTest::newRow("bottom edge at 1030")
        << desktop << QRect(100, 330, 900, 700) << QPoint(100, 340);
    // The limit is exclusive: at 15 pixels the window stays, at 14 it snaps, on the near and the
    // far edges alike.
    QTest::newRow("exactly the snap distance")
        << desktop << QRect(15, 100, 900, 700) << QPoint(15, 100);
    QTest::newRow("14 from the top") << desktop << QRect(100, 14, 900, 700) << QPoint(100, 0);
    QTest::newRow("on the left edge") << desktop << QRect(0, 100, 900, 700) << QPoint(0, 100);
    QTest::newRow("right edge exactly on the work area's")
        << desktop << QRect(1020, 100, 900, 700) << QPoint(1020, 100);
    QTest::newRow("right edge 15 short")
        << desktop << QRect(1005, 100, 900, 700) << QPoint(1005, 100);
    // 1006 + 900 = 1906, which is 14 short of 1920, so x becomes 1920 - 900 = 1020.
    QTest::newRow("right edge 14 short")
        << desktop << QRect(1006, 100, 900, 700) << QPoint(1020, 100);
    QTest::newRow("sticking out at the bottom")
        << desktop << QRect(100, 400, 900, 700) << QPoint(100, 400);
    // The axes snap independently: 1912 is 8 short of 1920 and 1037 is 3 short of 1040, so both
    // coordinates change.
    QTest::newRow("near a corner") << desktop << QRect(1012, 337, 900, 700) << QPoint(1020, 340);
    // The left edge is 5 away and so is the right one (5 + 1910 = 1915). Snapping left would give
    // x = 0; the right edge decides, with 1920 - 1910 = 10.
    QTest::newRow("near left and right, right wins")
        << desktop << QRect(5, 100, 1910, 700) << QPoint(10, 100);
    QTest::newRow("near top and bottom, bottom wins")
        << desktop << QRect(100, 4, 900, 1030) << QPoint(100, 10);
    const QRect offset(100, 50, 800, 600);  // a task bar on the left and one at the top
    QTest::newRow("offset area, near left and top")
        << offset << QRect(110, 60, 200, 100) << QPoint(100, 50);
    // The far edges include the area's offset: 100 + 800 = 900 and 50 + 600 = 650. A snap that
    // took the bare width and height would miss them.
    QTest::newRow("offset area, near right and bottom")
        << offset << QRect(690, 540, 200, 100) << QPoint(700, 550);
  }
  void snap() {
    QFETCH(QRect, workArea);
    QFETCH(QRect, proposed);
    QFETCH(QPoint, snapped);
    QCOMPARE(SnapToWorkArea(proposed, workArea), snapped);
  }

  void frameIsFixedAtTheFormsSize_data() {
    QTest::addColumn<FormSizing>("sizing");
    QTest::newRow("form given its size") << FormSizing::kResized;
    QTest::newRow("form of fixed size") << FormSizing::kFixed;
    QTest::newRow("form sized by its layout") << FormSizing::kByLayout;
  }
  void frameIsFixedAtTheFormsSize() {
    QFETCH(FormSizing, sizing);
    MainWindow frame;
    QWidget* form = MakeForm(sizing, QSize(400, 300));
    frame.SetForm(form);
    QCOMPARE(frame.minimumSize(), QSize(400, 300));
    QCOMPARE(frame.maximumSize(), QSize(400, 300));
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.size(), QSize(400, 300));
    QCOMPARE(form->geometry(), QRect(0, 0, 400, 300));
    QCOMPARE(form->parentWidget(), &frame);
  }

  void hasNoMaximiseButton() {
    MainWindow frame;
    const Qt::WindowFlags flags = frame.windowFlags();
    // Window types share bits, and a dialog contains the Qt::Window bit too, so the masked type is
    // compared as a whole instead of tested as a flag.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowFullscreenButtonHint));
  }

  void titleNeverChanges() {
    MainWindow frame;
    frame.SetForm(MakeForm(FormSizing::kResized, QSize(400, 300)));
    QCOMPARE(frame.windowTitle(), kTitle);
    // Qt replaces the [*] placeholder with a modified mark once setWindowModified(true) is called,
    // so this tries both ways of altering the caption.
    frame.setWindowTitle(QStringLiteral("schedule.dat[*] - Something else"));
    frame.setWindowModified(true);
    QCOMPARE(frame.windowTitle(), kTitle);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // The native window exists only after show(), so its title is read last.
    QCOMPARE(frame.windowHandle()->title(), kTitle);
  }

  void hasTheProgramIcon() {
    MainWindow frame;
    const QIcon icon = frame.windowIcon();
    QVERIFY(!icon.isNull());
    for (const int size : {16, 32, 48, 64, 128, 256}) {
      QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
               qPrintable(QString::number(size)));
    }
    // The ratio of 1.0 keeps the expected pixel size independent of the screen's scaling.
    QCOMPARE(icon.pixmap(QSize(32, 32), 1.0).size(), QSize(32, 32));
  }

  // The offscreen platform has no desktop to snap to: the frame stays put.
  void noSnapWhereTheWindowSystemDoesNotAllowIt() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    MainWindow frame;
    frame.SetForm(MakeForm(FormSizing::kResized, QSize(200, 100)));
    // Both offsets are below the snap distance, so a snap to a desktop starting at the origin
    // would show as (0, 0).
    frame.move(5, 7);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // Gives a snap triggered by a later event time to happen before the position is checked.
    QTest::qWait(50);
    QCOMPARE(frame.frameGeometry().topLeft(), QPoint(5, 7));
  }
};

class MainFrameOnX11Test : public QObject {
  Q_OBJECT

 private slots:
  // A failure here makes QTest skip the test functions that follow.
  void initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "--on-x11 needs the xcb platform: run through ctest, which starts it under xvfb-run");
  }

  void snapsOntoTheEdgesOfTheWorkArea() {
    MainWindow frame;
    frame.SetForm(MakeForm(FormSizing::kResized, QSize(200, 100)));
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QRect work = frame.screen()->availableGeometry();
    // Includes the window manager's decorations, if there are any; it is this outer rectangle that
    // must meet the edges.
    const QSize outer = frame.frameGeometry().size();

    frame.move(work.x() + 10, work.y() + 12);
    // Moves under X11 complete asynchronously, so the comparison is retried until it holds or
    // times out.
    QTRY_COMPARE(frame.frameGeometry().topLeft(), work.topLeft());

    const QPoint nearBottomRight(work.x() + work.width() - outer.width() - 9,
                                 work.y() + work.height() - outer.height() - 3);
    frame.move(nearBottomRight);
    QTRY_COMPARE(
        frame.frameGeometry().topLeft(),
        QPoint(work.x() + work.width() - outer.width(), work.y() + work.height() - outer.height()));

    frame.move(work.x() + 40, work.y() + 40);
    QTRY_COMPARE(frame.frameGeometry().topLeft(), QPoint(work.x() + 40, work.y() + 40));
    // The position may be right at first and change afterwards; a second look after 100 ms catches
    // a late snap.
    QTest::qWait(100);
    QCOMPARE(frame.frameGeometry().topLeft(), QPoint(work.x() + 40, work.y() + 40));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  // The switch is taken out of the list because QTest would reject an option it doesn't know.
  if (args.removeAll(QStringLiteral("--on-x11")) > 0) {
    MainFrameOnX11Test test;
    return QTest::qExec(&test, args);
  }
  MainFrameTest test;
  return QTest::qExec(&test, args);
}

#include "main_window_test.moc"
