// SPDX-License-Identifier: MIT
#include "connection_list.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <optional>
#include <string>

#include "connection_session.h"
#include "link_target.h"
#include "port_description.h"
#include "port_names.h"
#include "port_watcher.h"
#include "recent_servers.h"

namespace {

// Fills an editable combo box with connection targets and turns what it shows back into a target
// to connect to. Each row carries its kind and key in item data, since the visible text may be a
// description or cut short. A refresh builds the wanted entries, compares them with the rows, and
// refills the box only on a difference, then finds the earlier choice again. chosenRow_ and
// shownText_ together tell a chosen row from typed text: the row counts only while the box still
// shows exactly the text written for it.
constexpr int kKindRole = Qt::UserRole;
constexpr int kKeyRole = Qt::UserRole + 1;  // the port's number, or the server's target

const QString kSerialText = QStringLiteral("SERIAL");

bool SameIgnoringCase(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "host" and "HOST:4001" are one server.
QString ServerKey(const QString& text) {
  // Text that is no network target gives an empty key. Callers test for that before comparing, or
  // two unreadable texts would pass for the same server.
  const std::optional<LinkTarget> target = ParseNetworkTarget(text.trimmed().toStdString());
  if (!target) return {};
  return QString::fromStdString(TargetText(*target)).toLower();
}

}  // namespace

// One row as data, detached from the box. The key is the number for a port, the target for a
// server, and empty for the other kinds. Equality covers all three fields, so a port whose
// description alone changed still makes the list differ.
struct ConnectionList::Entry {
  Kind kind;
  QString text;
  QVariant key;
  bool operator==(const Entry&) const = default;
};

ConnectionList::ConnectionList(QComboBox* box, const ConnectionSession& session)
    : box_(box), session_(session) {
  box_->installEventFilter(this);
  connect(box_, &QComboBox::currentIndexChanged, this, [this](int row) { ShowChosen(row); });
  // Chosen again after typing: the index stays, the text comes back.
  connect(box_, &QComboBox::activated, this, [this](int row) { ShowChosen(row); });
  if (QLineEdit* edit = box_->lineEdit())
    connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) { ShowTyped(text); });
  connect(&session_, &ConnectionSession::connected, this, [this] { RememberServerIfConnected(); });

  std::string ueventProblem;
  const int uevents = PortWatcher::OpenKernelUevents(&ueventProblem);
  watcher_ = std::make_unique<PortWatcher>(PortDirectory(), uevents, [this] {
    // The watcher's thread: the list is the user-interface thread's.
    QMetaObject::invokeMethod(
        this, [this] { Refresh(); }, Qt::QueuedConnection);
  });
  if (!ueventProblem.empty() || !watcher_->problem().empty())
    qWarning("The connection list does not follow every change of the ports: %s",
             (ueventProblem + (ueventProblem.empty() ? "" : "; ") + watcher_->problem()).c_str());
  // Fill blocks the box's signals, so the first choice, SERIAL in row 0, has to be shown by an
  // explicit call.
  Fill(FreshEntries());
  ShowChosen(0);
}

ConnectionList::~ConnectionList() {
  // Stopped first: no call of the watcher's is under way or to come.
  watcher_.reset();
}

QList<ConnectionList::Entry> ConnectionList::FreshEntries() const {
  QList<Entry> entries{{kSerial, kSerialText, {}}};
  for (const PortDescription& port : DescribePresentPorts())
    entries.append({kPort, QString::fromStdString(PortDescriptionText(port)), port.number});
  QStringList servers;
  for (const std::string& stored : ReadRecentServers()) {
    const QString text = QString::fromStdString(stored);
    const QString key = ServerKey(text);
    if (key.isEmpty() || servers.contains(key)) continue;  // not one, or a repeat
    servers.append(key);
    entries.append({kServer, text, text});
  }
  // typed_ keeps its targets even when a listed port or server covers them here. One that
  // PortNumberOfTarget reads as port 33 is left out while port 33 is listed, and gets its own row
  // again once the port is gone.
  for (const QString& typed : typed_) {
    const int port = PortNumberOfTarget(typed.toStdString());
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
      return SameIgnoringCase(e.text, typed) || (e.kind == kPort && e.key.toInt() == port) ||
             (e.kind == kServer && !ServerKey(typed).isEmpty() &&
              ServerKey(e.text) == ServerKey(typed));
    });
    if (!listed) entries.append({kTyped, typed, {}});
  }
  return entries;
}

QList<ConnectionList::Entry> ConnectionList::CurrentEntries() const {
  QList<Entry> entries;
  for (int row = 0; row < box_->count(); ++row)
    entries.append({static_cast<Kind>(box_->itemData(row, kKindRole).toInt()), box_->itemText(row),
                    box_->itemData(row, kKeyRole)});
  return entries;
}

void ConnectionList::Fill(const QList<Entry>& entries) {
  // Clearing and adding move the current index, and ShowChosen would otherwise run on a
  // half-filled list. chosenRow_ is not adjusted here, so a caller that replaces the rows must
  // call ShowChosen or ShowTyped afterwards.
  const QSignalBlocker quiet(box_);
  box_->clear();
  for (const Entry& entry : entries) {
    box_->addItem(entry.text);
    box_->setItemData(box_->count() - 1, entry.kind, kKindRole);
    box_->setItemData(box_->count() - 1, entry.key, kKeyRole);
  }
  FitPopup();
}

void ConnectionList::Refresh() {
  // A disabled box belongs to the connection under way: left as it is.
  if (!box_->isEnabled()) {
    // eventFilter looks at this when the box is enabled again and queues the refresh that was put
    // off.
    refreshPending_ = true;
    return;
  }
  refreshPending_ = false;
  const QList<Entry> fresh = FreshEntries();
  const QList<Entry> current = CurrentEntries();
  // With nothing changed the rows, the cursor and the text in the box are left alone.
  if (fresh == current) return;
  const QString text = box_->currentText();
  // The text is compared too, because text set by the program does not emit textEdited and so
  // leaves chosenRow_ as it was.
  const bool onEntry = chosenRow_ >= 0 && chosenRow_ < current.size() && text == shownText_;
  const std::optional<Entry> chosen =
      onEntry ? std::optional<Entry>(current[chosenRow_]) : std::nullopt;
  const int cursor = box_->lineEdit() ? box_->lineEdit()->cursorPosition() : 0;
  Fill(fresh);
  if (chosen) {
    for (int row = 0; row < fresh.size(); ++row) {
      const Entry& entry = fresh[row];
      // A port or server is found again by its key, so port 33 stays chosen when its description
      // changes. SERIAL and typed entries have no key and go by their text.
      if (entry.kind == chosen->kind &&
          (entry.kind == kSerial || entry.kind == kTyped ? entry.text == chosen->text
                                                         : entry.key == chosen->key)) {
        {
          const QSignalBlocker quiet(box_);
          box_->setCurrentIndex(row);
        }
        ShowChosen(row);
        return;
      }
    }
  }
  // Typed text stays as it was; a chosen port that has gone stays chosen by
  // its number, so a connect still asks it and says what became of it.
  {
    const QSignalBlocker quiet(box_);
    box_->setCurrentIndex(0);
  }
  ShowTyped(chosen ? (chosen->kind == kPort ? QStringLiteral("COM%1").arg(chosen->key.toInt())
                                            : chosen->key.toString())
                   : text);
  // Setting the text moved the cursor to the end, which would disturb someone typing while a port
  // comes or goes.
  if (!chosen && box_->lineEdit()) box_->lineEdit()->setCursorPosition(cursor);
}

// Ports and servers answer from their key, so a row reading "COM33 — ttyUSB0 — ..." yields
// "COM33". The other kinds are their own target.
QString ConnectionList::TargetOfRow(int row) const {
  switch (static_cast<Kind>(box_->itemData(row, kKindRole).toInt())) {
    case kPort: return QStringLiteral("COM%1").arg(box_->itemData(row, kKeyRole).toInt());
    case kServer: return box_->itemData(row, kKeyRole).toString();
    case kSerial:
    case kTyped: break;
  }
  return box_->itemText(row);
}

QString ConnectionList::ChosenTarget() const {
  const QString text = box_->currentText();
  // The box may hold a shortened text that is no usable target, so an untouched choice is resolved
  // through its row.
  if (chosenRow_ >= 0 && chosenRow_ < box_->count() && text == shownText_)
    return TargetOfRow(chosenRow_);
  // The whole text of an entry, set without the list's knowing.
  for (int row = 0; row < box_->count(); ++row)
    if (box_->itemText(row) == text) return TargetOfRow(row);
  return text;
}

int ConnectionList::RowFor(const QString& target) const {
  // Exact text is tried on all rows before port numbers and server keys, so a row that reads just
  // like the target wins over one that merely means the same. The result is -1 when neither pass
  // finds one.
  for (int row = 0; row < box_->count(); ++row)
    if (SameIgnoringCase(box_->itemText(row), target)) return row;
  const int port = PortNumberOfTarget(target.toStdString());
  const QString server = ServerKey(target);
  for (int row = 0; row < box_->count(); ++row) {
    const Kind kind = static_cast<Kind>(box_->itemData(row, kKindRole).toInt());
    if (kind == kPort && port > 0 && box_->itemData(row, kKeyRole).toInt() == port) return row;
    if (kind == kServer && !server.isEmpty() && ServerKey(box_->itemText(row)) == server)
      return row;
  }
  return -1;
}

void ConnectionList::AddTyped(const QString& target) {
  if (RowFor(target) >= 0) return;
  // Remembered for later refreshes, while the row is added below at once, without reading the
  // ports again. The text in the box is saved and put back, so listing a target does not choose
  // it.
  typed_.append(target);
  const QSignalBlocker quiet(box_);
  const QString text = box_->currentText();
  box_->addItem(target);
  box_->setItemData(box_->count() - 1, kTyped, kKindRole);
  box_->setEditText(text);
  FitPopup();
}

void ConnectionList::ChooseTyped(const QString& target) {
  AddTyped(target);
  // Finds the new row, or the listed port or server that made AddTyped add nothing.
  const int row = RowFor(target);
  {
    const QSignalBlocker quiet(box_);
    // Blocked because the signal would come only if the index changed; the direct ShowChosen below
    // works in both cases.
    box_->setCurrentIndex(row);
  }
  ShowChosen(row);
}

void ConnectionList::ShowChosen(int row) {
  // Qt reports row -1 when the box has no current entry.
  if (row < 0 || row >= box_->count()) return;
  chosenRow_ = row;
  const QString whole = box_->itemText(row);
  // The style is asked for the width of the edit field alone, without arrow and frame, as that is
  // the room the text has.
  QStyleOptionComboBox option;
  option.initFrom(box_);
  option.editable = box_->isEditable();
  const int room =
      box_->style()
          ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box_)
          .width();
  shownText_ = box_->fontMetrics().elidedText(whole, Qt::ElideRight, std::max(room, 1));
  box_->setEditText(shownText_);
  if (box_->lineEdit()) box_->lineEdit()->setCursorPosition(0);
  box_->setToolTip(whole);
}

void ConnectionList::ShowTyped(const QString& text) {
  chosenRow_ = -1;
  // Rewriting equal text would throw the cursor to the end at each keystroke, since this runs from
  // textEdited.
  if (box_->currentText() != text) box_->setEditText(text);
  box_->setToolTip(text);
}

void ConnectionList::FitPopup() {
  QAbstractItemView* view = box_->view();
  const QFontMetrics metrics = view->fontMetrics();
  int widest = 0;
  for (int row = 0; row < box_->count(); ++row)
    widest = std::max(widest, metrics.horizontalAdvance(box_->itemText(row)));
  // The item's margins, the frame and room for a scroll bar.
  const int extra = 4 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) +
                    2 * view->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                    view->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                    metrics.averageCharWidth() * 2;
  // The popup is never narrower than the box: with a widest text of 300, an extra of 40 and a box
  // of 200 it gets 340, with a box of 500 it gets 500.
  view->setMinimumWidth(std::max(widest + extra, box_->width()));
}

void ConnectionList::RememberServerIfConnected() {
  // Only a StartDirect to a server connects to one; its place is its text.
  const LinkTarget& target = session_.directTarget();
  if (!target.IsNetwork()) return;
  const QString text = QString::fromStdString(TargetText(target));
  if (session_.connectedPlace() != text) return;
  RememberRecentServer(text.toStdString());
  Refresh();  // waits, as the box is disabled now
}

bool ConnectionList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == box_) {
    switch (event->type()) {
      case QEvent::EnabledChange:
        // Closed for a connection: the target's start says most ("rfc2217://").
        if (!box_->isEnabled() && box_->lineEdit()) box_->lineEdit()->setCursorPosition(0);
        if (box_->isEnabled() && refreshPending_)
          QMetaObject::invokeMethod(
              this, [this] { Refresh(); }, Qt::QueuedConnection);
        break;
      case QEvent::Resize:
      case QEvent::FontChange:
        // The elided text depends on width and font, so a chosen row is cut anew; typed text is
        // not touched.
        if (chosenRow_ >= 0 && box_->currentText() == shownText_) ShowChosen(chosenRow_);
        FitPopup();
        break;
      default: break;
    }
  }
  return QObject::eventFilter(watched, event);
}
