// SPDX-License-Identifier: MIT
// The main form on real widgets for a test: a controller object and its
// session, the form over them, questions answered by `answer`, and the
// lookups and clicks tests drive it with. The including test defines
// SCHEDUTIL_PROGRAM_DIR, the folder of the built program.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "connection_session.h"
#include "controller_protocol.h"
#include "main_form.h"
#include "question_box.h"

struct Form {
  explicit Form(std::string programFolder = SCHEDUTIL_PROGRAM_DIR)
      : form(session, std::move(programFolder), std::string(), QFont()) {
    form.askYesNo = [this](const QString&, const QString&, QMessageBox::StandardButton) {
      ++questions;
      return answer;
    };
  }
  template <class T>
  T* Find(const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
  }
  QString Status() { return Find<QLabel>("statusLine")->text(); }
  QComboBox* Connections() { return Find<QComboBox>("connectionList"); }
  QTabWidget* Pages() { return Find<QTabWidget>("pageSelector"); }
  QString ButtonText(const char* name) { return Find<QPushButton>(name)->text(); }
  void Press(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
  bool Enabled(const char* name) { return Find<QWidget>(name)->isEnabled(); }
  // Connect, and wait until the initial read is done and the clock runs.
  bool ConnectAndRead() {
    Press("connectButton");
    return QTest::qWaitFor([this] { return session.controllerClock().Known(); }, 10000);
  }
  // The real question box: once it is up, `inspect` sees it and presses Enter.
  void AnswerTheRealBoxWithEnter(std::function<void(QMessageBox*)> inspect) {
    form.askYesNo = [this](const QString& text, const QString& caption,
                           QMessageBox::StandardButton defaultButton) {
      return AskQuestion(&form, text, caption, defaultButton);
    };
    QTimer::singleShot(0, [inspect] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      inspect(box);
      QTest::keyClick(box, Qt::Key_Enter);
    });
  }

  ConnectionSession session;
  ControllerProtocol& controller = session.ProtocolForTesting();
  MainForm form;
  bool answer = false;
  int questions = 0;
};
