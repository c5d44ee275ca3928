// SPDX-License-Identifier: MIT
// The window at the screen scale in force (QT_SCALE_FACTOR; CTest runs this
// at 1, 1.5 and 2), in each language, connected to the simulator: on the
// main form, a schedule page and the update page, every visible control
// lies inside its parent and shows its whole text.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>
#include <QWindow>

#include "app_surroundings.h"
#include "form_driver.h"

namespace {

QString Name(const QWidget* w) {
  return QStringLiteral("%1 \"%2\" (%3)")
      .arg(w->objectName(), w->accessibleName(), QString::fromLatin1(w->metaObject()->className()));
}

// The room a control gives its text, and the text, or an empty room when the
// control shows no text of its own.
struct TextRoom {
  QRect room;
  QString text;
  int flags = Qt::AlignLeft | Qt::AlignVCenter;
};

TextRoom RoomOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return {};
    const int wrap = label->wordWrap() ? Qt::TextWordWrap : 0;
    return {label->contentsRect(), label->text(), int(label->alignment()) | wrap};
  }
  if (auto* box = qobject_cast<QCheckBox*>(w)) {
    QStyleOptionButton option;
    option.initFrom(box);
    return {box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box), box->text()};
  }
  if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    QStyleOptionButton option;
    option.initFrom(radio);
    return {radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio),
            radio->text()};
  }
  if (auto* button = qobject_cast<QPushButton*>(w)) {
    QStyleOptionButton option;
    option.initFrom(button);
    return {button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button),
            button->text(), Qt::AlignCenter};
  }
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    return {combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                           QStyle::SC_ComboBoxEditField, combo),
            combo->currentText()};
  }
  if (auto* group = qobject_cast<QGroupBox*>(w)) {
    if (group->title().isEmpty()) return {};
    // The frame's full width, less the style's indent on each side.
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    return {QRect(label.left(), label.top(), group->width() - 2 * label.left(), label.height()),
            group->title()};
  }
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.frame = spin->hasFrame();
    option.buttonSymbols = spin->buttonSymbols();
    option.subControls = QStyle::SC_SpinBoxEditField;
    return {spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField,
                                          spin),
            spin->text()};
  }
  return {};
}

// Every visible control of `top`: inside its parent, and its text whole.
void CheckEveryControl(QWidget* top, const QString& where) {
  const QList<QWidget*> all = top->findChildren<QWidget*>();
  int checked = 0;
  for (QWidget* w : all) {
    if (!w->isVisibleTo(top) || !w->parentWidget() || w->isWindow()) continue;
    // A scroll area's or tab widget's inner widgets are sized by their
    // container at will; the controls on them are what counts.
    const QString context = where + QStringLiteral(": ") + Name(w);
    const QRect inParent = w->geometry();
    const QRect parentArea = w->parentWidget()->rect();
    QVERIFY2(parentArea.contains(inParent),
             qPrintable(context + QStringLiteral(" at %1,%2 %3x%4 outside its parent's %5x%6")
                                      .arg(inParent.x())
                                      .arg(inParent.y())
                                      .arg(inParent.width())
                                      .arg(inParent.height())
                                      .arg(parentArea.width())
                                      .arg(parentArea.height())));
    const TextRoom text = RoomOf(w);
    if (text.text.isEmpty()) continue;
    QString shown = text.text;
    shown.remove(QLatin1Char('&'));  // a mnemonic's mark is not drawn
    const QRect need = w->fontMetrics().boundingRect(text.room, text.flags, shown);
    QVERIFY2(need.width() <= text.room.width() && need.height() <= text.room.height(),
             qPrintable(context + QStringLiteral(" needs %1x%2 for \"%3\", has %4x%5")
                                      .arg(need.width())
                                      .arg(need.height())
                                      .arg(shown)
                                      .arg(text.room.width())
                                      .arg(text.room.height())));
    ++checked;
  }
  // The walk saw the form's texts, not an empty tree.
  QVERIFY2(checked >= 10, qPrintable(where + QStringLiteral(": only %1 texts").arg(checked)));
}

}  // namespace

class ScreenScaleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTheProgramsFont(); }

  void everyControlFitsAtThisScale_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("Korean") << "Korean";
    QTest::newRow("English") << "English";
  }
  void everyControlFitsAtThisScale() {
    QFETCH(QString, language);
    AppSurroundings around;
    around.RememberLanguage(language.toStdString());
    auto sim = around.StartController(1);
    QVERIFY(sim);
    Form f;
    QCOMPARE(f.Find<QComboBox>("languageList")->currentText(), language);
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                            ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                            : 1.0;
    // The scale asked for is the scale in force, not assumed.
    QCOMPARE(f.form.windowHandle()->devicePixelRatio(), scale);
    f.Connections()->setEditText(QStringLiteral("COM1"));
    QVERIFY(f.ConnectAndRead());
    const QString at = language + QStringLiteral(" at %1 %").arg(scale * 100);
    f.Pages()->setCurrentIndex(0);
    CheckEveryControl(&f.form, at + QStringLiteral(", the first schedule page"));
    f.Pages()->setCurrentIndex(f.Pages()->count() - 1);
    CheckEveryControl(&f.form, at + QStringLiteral(", the update page"));
  }
};

QTEST_MAIN(ScreenScaleTest)
#include "screen_scale_test.moc"
