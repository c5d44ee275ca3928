// SPDX-License-Identifier: MIT
#include "main_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLatin1String>
#include <QMoveEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "edge_snap.h"
#include "program_icon.h"

namespace {

// Only X11 lets a program learn and set where its own window lies on the
// desktop. A Wayland client knows neither its global position nor may it move
// itself, and the offscreen platform has no desktop to snap to; there the snap
// is left out. X11 also reports a move only after it happened (there is no
// hook for a move in progress), so the window hops onto the edge once the
// move is reported.
bool WindowSystemLetsProgramsPlaceWindows() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(QString::fromUtf8(kFrameTitle));
  setWindowIcon(ProgramIcon());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void MainWindow::SetForm(QWidget* form) {
  if (form_) {
    layout()->removeWidget(form_);
    delete form_;
  }
  form_ = form;
  if (form_) layout()->addWidget(form_);
  FitToForm();
}

void MainWindow::FitToForm() {
  if (!form_) return;
  // A form built from a .ui file has been given its size; one that was not
  // goes by what its layout asks for.
  const QSize size = form_->testAttribute(Qt::WA_Resized) ? form_->size() : form_->sizeHint();
  setFixedSize(size);
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowTitleChange &&
      windowTitle() != QString::fromUtf8(kFrameTitle)) {
    setWindowTitle(QString::fromUtf8(kFrameTitle));
  }
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (snapping_ || !WindowSystemLetsProgramsPlaceWindows()) return;
  const QScreen* screen = this->screen();
  if (!screen) return;
  // The snap applies to the whole window, title bar included, as placed on the
  // desktop; move() of a top-level widget places that same frame.
  const QRect frame = frameGeometry();
  const QPoint snapped = SnapToWorkArea(frame, screen->availableGeometry());
  if (snapped == frame.topLeft()) return;
  snapping_ = true;
  move(snapped);
  snapping_ = false;
}
