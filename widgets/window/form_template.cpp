// SPDX-License-Identifier: MIT
#include "form_template.h"

#include <QComboBox>
#include <QWidget>

namespace {

// Marks a widget whose geometry is in pixels already.
constexpr char kConverted[] = "dialogUnitsApplied";

bool Converted(const QWidget* widget) { return widget->property(kConverted).toBool(); }

// Qt starts the names of widgets it builds inside its own controls with qt_. Those and unnamed
// ones are passed over, and their children with them.
bool MadeByTemplate(const QWidget* widget) {
  const QString name = widget->objectName();
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

void ConvertChildren(QWidget* parent, const DialogUnits& units) {
  for (QObject* object : parent->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child->isWindow() || !MadeByTemplate(child) || Converted(child)) continue;
    const QRect r = child->geometry();
    QRect pixels = units.Rect(r.x(), r.y(), r.width(), r.height());
    if (qobject_cast<QComboBox*>(child)) pixels.setHeight(child->sizeHint().height());
    child->setGeometry(pixels);
    child->setProperty(kConverted, true);
    // Child geometry is relative to its parent, so each level converts by itself with no offset
    // carried down.
    ConvertChildren(child, units);
  }
}

}  // namespace

void ApplyDialogUnits(QWidget* form, const DialogUnits& units) {
  // Scaling pixels a second time would enlarge the form, so a marked form is left as it is,
  // children included.
  if (Converted(form)) return;
  const QRect size = form->geometry();
  // Only the size is converted; the form's position stays with whoever places it.
  form->setFixedSize(units.Size(size.width(), size.height()));
  form->setProperty(kConverted, true);
  ConvertChildren(form, units);
}
