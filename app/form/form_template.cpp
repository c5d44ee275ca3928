/*
 * Rescales a form and its direct child widgets in place, so it must run just once per form: a
 * second call would scale pixels again.
 */
#include "form_template.h"

#include <QComboBox>
#include <QWidget>

void ApplyDialogUnits(QWidget* form, const DialogUnits& units) {
  const QRect size = form->geometry();
  form->setFixedSize(units.Size(size.width(), size.height()));
  for (QObject* object : form->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Child dialogs are windows of their own and keep their geometry.
    if (!child || child->isWindow()) continue;
    const QRect r = child->geometry();
    QRect pixels = units.Rect(r.x(), r.y(), r.width(), r.height());
    if (qobject_cast<QComboBox*>(child)) pixels.setHeight(child->sizeHint().height());
    child->setGeometry(pixels);
  }
}
