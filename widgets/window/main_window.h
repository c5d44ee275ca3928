// SPDX-License-Identifier: MIT
// The program's only top-level window: a fixed-size frame with a title, a
// system menu and a minimise button, whose whole client area is the main form.
// User-interface thread only.
#pragma once

#include <QWidget>

class QEvent;
class QMoveEvent;

// String 57344, the frame's title at all times.
inline constexpr char kFrameTitle[] = "QUILOR Scheduler Utility";

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);

  // Takes `form` as the whole client area (the frame owns it from now on) and
  // fits the frame to it.
  void SetForm(QWidget* form);
  // Fixes the frame at the form's size; call again when the form changes size.
  void FitToForm();
  QWidget* form() const { return form_; }

 protected:
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  QWidget* form_ = nullptr;
  bool snapping_ = false;
};
