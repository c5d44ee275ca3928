// SPDX-License-Identifier: MIT
// The connection list of the main form, kept live: SERIAL first, then each
// port present as a person recognises it ("COM33 — ttyUSB0 — FTDI FT232R USB
// UART (A50285BI)", or why this user cannot use it), the servers connected
// to before (newest first), and what was typed this run. A port watcher
// (port_watcher.h) tells when ports may have come or gone; the list is read
// again on the user-interface thread.
//
// A refresh keeps what the user chose or typed, and never connects: only the
// user's connect does. While the box is disabled (a connection is under way
// or open) it is not touched at all; the refresh waits until it is enabled.
// The closed box shows the chosen entry elided to its width, its tooltip the
// whole text; the popup is as wide as the longest entry.
//
// User-interface thread only; the watcher's calls are queued to it, and the
// watcher is stopped before this object goes.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ConnectionSession;
class PortWatcher;
class QComboBox;

class ConnectionList : public QObject {
 public:
  ConnectionList(QComboBox* box, const ConnectionSession& session);
  ~ConnectionList() override;

  // What a connect now asks: "SERIAL", "COM33" for a listed port, the
  // server for a listed server, otherwise the text in the box as typed.
  QString ChosenTarget() const;
  // A target typed and tried: listed from now on unless it is there already
  // (a listed port or server counts, however it was spelled).
  void AddTyped(const QString& target);
  // The same, and it becomes the choice.
  void ChooseTyped(const QString& target);
  // Reads the ports and the remembered servers again (deferred while the
  // box is disabled).
  void Refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum Kind { kSerial, kPort, kServer, kTyped };
  struct Entry;
  QList<Entry> CurrentEntries() const;
  QList<Entry> FreshEntries() const;
  void Fill(const QList<Entry>& entries);
  QString TargetOfRow(int row) const;
  int RowFor(const QString& target) const;
  // The row's text in the closed box, elided, and the whole in the tooltip.
  void ShowChosen(int row);
  void ShowTyped(const QString& text);
  void FitPopup();
  void RememberServerIfConnected();

  QComboBox* box_;
  const ConnectionSession& session_;
  QStringList typed_;
  int chosenRow_ = -1;  // the row shown elided; -1 while the text is typed
  QString shownText_;
  bool refreshPending_ = false;
  std::unique_ptr<PortWatcher> watcher_;
};
