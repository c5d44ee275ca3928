// SPDX-License-Identifier: MIT
// The main form's export and import of all settings: the settings file on
// one side, the controller's forty entries on the other.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "atomic_file.h"
#include "import_texts.h"
#include "lang_texts.h"
#include "main_form.h"
#include "settings_file.h"
#include "settings_image.h"
#include "ui_main_form.h"

namespace {

QString Text(const char* key) { return QString::fromStdString(GetLangText(key)); }

// The filter of the file dialogs, and the extension it names.
struct SettingsFilter {
  QString filter;
  QString extension;
};
SettingsFilter SettingsFileFilter() {
  const std::string text = GetLangText("IDS_FILTER_SETTINGSFILE");
  return {QString::fromStdString(MessagePart(text)), QString::fromStdString(CaptionPart(text))};
}

}  // namespace

void MainForm::WarnLater(const std::string& message) {
  // Not from inside the session's signal that ended the import: the box's
  // own event loop would run with the session mid-emission.
  QMetaObject::invokeMethod(
      this,
      [this, message] {
        warn(QString::fromStdString(MessagePart(message)),
             QString::fromStdString(CaptionPart(message)));
      },
      Qt::QueuedConnection);
}

void MainForm::RefreshPages() {
  for (SchedulePage* page : schedulePages_) page->Refresh();
}

// --- export of all settings ---

void MainForm::ExportSettings() {
  // Not before the initial read has filled every entry.
  if (session_.state() != ConnectionSession::State::kConnected) return;
  // Edits still waiting for their delayed write go to the controller now,
  // so the file and the controller agree.
  session_.FlushPendingEdits();
  const SettingsFilter filter = SettingsFileFilter();
  // The controller's name suggests the file's.
  QString name = session_.ControllerName().trimmed();
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  if (name.isEmpty()) name = QStringLiteral("settings");
  QString path = chooseExportFile(QDir::home().filePath(name + filter.extension), filter.filter);
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty() && !filter.extension.isEmpty()) path += filter.extension;

  std::string error;
  const std::string hex = WriteIntelHex(SettingsImageOf(session_.Records()));
  if (!WriteFileAtomically(QFile::encodeName(path).toStdString(), hex, &error)) {
    const std::string box = GetLangText("IDS_MSG_EXPORT_FAILED");
    warn(QString::fromStdString(MessagePart(box)) + QStringLiteral("\n\n") +
             QString::fromStdString(error),
         QString::fromStdString(CaptionPart(box)));
    return;
  }
  SetStatus(QString::fromStdString(FormatLangText("IDS_MSG_EXPORTED", {path.toStdString()})),
            qRgb(0, 0, 0));
}

// --- import of all settings ---

void MainForm::ImportSettings() {
  if (import_ || session_.state() != ConnectionSession::State::kConnected) return;
  // The comparison below must see the edits the panels still hold.
  session_.FlushPendingEdits();
  const SettingsFilter filter = SettingsFileFilter();
  const QString path = chooseImportFile(QDir::homePath(), filter.filter);
  if (path.isEmpty()) return;

  const SettingsFile file = ReadSettingsFile(QFile::encodeName(path).toStdString());
  if (file.error != SettingsFileError::kNone) {
    const std::string box = GetLangText("IDS_MSG_IMPORT_REFUSED");
    warn(QString::fromStdString(MessagePart(box)) + QStringLiteral("\n\n") + path +
             QLatin1Char('\n') + SettingsFileProblem(file),
         QString::fromStdString(CaptionPart(box)));
    return;
  }
  // The box may have been up a while.
  if (session_.state() != ConnectionSession::State::kConnected) return;

  ImportPlan plan = PlanImportFromFile(session_.Records(), file.image, ChangeWordsFromLanguage());
  if (plan.writes.empty()) {
    SetStatus(Text("IDS_MSG_IMPORT_NOTHING"), qRgb(0, 0, 0));
    return;
  }

  QStringList changes;
  for (const std::string& line : plan.lines) changes << QString::fromStdString(line);
  const std::string ask = GetLangText("IDS_MSG_IMPORT_ASK");
  if (!confirmImport(QString::fromStdString(MessagePart(ask)),
                     QString::fromStdString(CaptionPart(ask)), changes))
    return;
  if (session_.state() != ConnectionSession::State::kConnected) return;

  importChanges_ = static_cast<int>(plan.lines.size());
  import_ = new SettingsImport(session_, plan.wanted, std::move(plan.writes), this);
  connect(import_, &SettingsImport::progress, this,
          [this](int done, int total) { ShowImportProgress(done, total); });
  connect(import_, &SettingsImport::ended, this,
          [this](SettingsImport::Outcome outcome) { FinishImport(outcome); });
  SetLock(Lock::kImport);
  ShowImportProgress(0, import_->total());
  if (!import_->Start()) FinishImport(SettingsImport::Outcome::kConnectionEnded);
}

void MainForm::ShowImportProgress(int done, int total) {
  // Put together, not formatted, as the read progress.
  SetStatus(Text("IDS_MSG_IMPORTING") + QStringLiteral(" [") + QString::number(done) +
                QLatin1Char('/') + QString::number(total) + QLatin1Char(']'),
            kProgressColour);
}

void MainForm::FinishImport(SettingsImport::Outcome outcome) {
  SettingsImport* import = import_;
  import_ = nullptr;
  // From inside its own signal: it goes once the signal is done.
  import->deleteLater();
  SetLock(Lock::kNone);
  switch (outcome) {
    case SettingsImport::Outcome::kCompleted:
      // The panels show what was written; nothing is sent for it. Counted
      // as the list the user agreed to counts: one change per line.
      RefreshPages();
      SetStatus(QString::fromStdString(
                    FormatLangText("IDS_MSG_IMPORTED", {importChanges_, import->entryCount()})),
                qRgb(0, 0, 0));
      break;
    case SettingsImport::Outcome::kNotAcknowledged: {
      // The touched entries were read again: the panels show the controller.
      RefreshPages();
      const std::string box = FormatLangText("IDS_MSG_IMPORT_STOPPED", {import->failedEntry()});
      SetStatus(QString::fromStdString(box.substr(0, box.find('\n'))), qRgb(0, 0, 0));
      WarnLater(box);
      break;
    }
    case SettingsImport::Outcome::kConnectionEnded:
      // The pages were cleared with the connection.
      WarnLater(GetLangText("IDS_MSG_IMPORT_DISCONNECTED"));
      break;
  }
}
