// SPDX-License-Identifier: MIT
// Forms in dialog units become pixels: the form, what its template made at
// any depth, and nothing Qt built inside its own widgets; each widget once.
#include "form_template.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// base units 8 x 16: one horizontal unit is 2 px, one vertical unit 2 px.
const DialogUnits kUnits(8, 16);

QWidget* Named(QWidget* widget, const char* name, QRect dialogUnits) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(dialogUnits);
  return widget;
}

}  // namespace

class FormTemplateTest : public QObject {
  Q_OBJECT

 private slots:
  void nestedTemplatesAreConvertedAtEveryDepth() {
    QWidget tab;
    Named(&tab, "tab", QRect(0, 0, 200, 100));
    auto* page = Named(new QFrame(&tab), "page", QRect(4, 6, 150, 80));
    auto* panel = Named(new QFrame(page), "panel", QRect(2, 3, 100, 40));
    auto* button = Named(new QPushButton(panel), "button", QRect(5, 7, 30, 10));
    ApplyDialogUnits(&tab, kUnits);
    QCOMPARE(tab.size(), QSize(400, 200));
    QCOMPARE(page->geometry(), QRect(8, 12, 300, 160));
    QCOMPARE(panel->geometry(), QRect(4, 6, 200, 80));
    QCOMPARE(button->geometry(), QRect(10, 14, 60, 20));
  }

  void aFormConvertedByItselfIsNotConvertedAgainInsideAnother() {
    QWidget panel;
    Named(&panel, "panel", QRect(0, 0, 100, 40));
    auto* button = Named(new QPushButton(&panel), "button", QRect(5, 7, 30, 10));
    ApplyDialogUnits(&panel, kUnits);
    QWidget page;
    Named(&page, "page", QRect(0, 0, 150, 80));
    panel.setParent(&page);
    ApplyDialogUnits(&page, kUnits);
    QCOMPARE(button->geometry(), QRect(10, 14, 60, 20));
    QCOMPARE(panel.size(), QSize(200, 80));
    panel.setParent(nullptr);
  }

  void qtsOwnPartsKeepTheirGeometry() {
    QWidget form;
    Named(&form, "form", QRect(0, 0, 200, 100));
    auto* list =
        static_cast<QComboBox*>(Named(new QComboBox(&form), "list", QRect(10, 10, 60, 120)));
    list->setEditable(true);
    const QRect editBefore = list->lineEdit()->geometry();
    auto* unnamed = new QWidget(&form);
    unnamed->setGeometry(1, 2, 3, 4);
    ApplyDialogUnits(&form, kUnits);
    // A combo box's template height is its dropped list: it keeps its own.
    QCOMPARE(list->geometry(), QRect(20, 20, 120, list->sizeHint().height()));
    QCOMPARE(list->lineEdit()->geometry(), editBefore);
    QCOMPARE(unnamed->geometry(), QRect(1, 2, 3, 4));
  }
};

QTEST_MAIN(FormTemplateTest)
#include "form_template_test.moc"
