// SPDX-License-Identifier: MIT
// The buttons that act on the controller's data (export, import, factory
// reset) pressed while the initial read runs and after it, in a fresh window
// and in one that edited, lost its controller and connected again: the
// controller receives no write but what the user changed.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "app_surroundings.h"
#include "controller_sim.h"
#include "embedded_font.h"
#include "entry_panel.h"
#include "entry_writes.h"
#include "form_driver.h"
#include "frames.h"
#include "intel_hex.h"
#include "interface_font.h"
#include "settings_image.h"
#include "worker_reaper.h"

namespace {

constexpr int kAfterTheRead = 40;
// The entry the import file changes, and its new trigger byte.
constexpr int kImportedEntry = 3;

ScheduleTable RecordsOf(const sim::ControllerSim& controller) {
  ScheduleTable records;
  for (int k = 0; k < kScheduleCount; ++k) records[k] = controller.Record(k + 1);
  return records;
}

// A settings file like the controller's, but entry 3 also fires when the
// sensor turns on.
std::string ImportFile(const AppSurroundings& around, const sim::ControllerSim& controller) {
  ScheduleTable records = RecordsOf(controller);
  records[kImportedEntry - 1].bytes[kOffsetTrigger] ^= 0x01;
  const std::string path = around.root() + "/import.hex";
  std::ofstream(path, std::ios::binary) << WriteIntelHex(SettingsImageOf(records));
  return path;
}

// Connects and waits until the initial read is over.
bool ConnectAndRead(Form& f) {
  f.Press("connectButton");
  return QTest::qWaitFor([&] { return f.session.state() == ConnectionSession::State::kConnected; },
                         10000);
}

EntryPanel* PanelOf(Form& f, int entry) {
  return f.form.schedulePage((entry - 1) / 4)->panel((entry - 1) % 4);
}

// Connects, types into entry 1's send string without leaving it, then the
// controller stops answering and a click's write to entry 2 times out, which
// ends the connection.
bool EditAndLoseTheController(Form& f, sim::ControllerSim& controller) {
  if (!ConnectAndRead(f)) return false;
  f.Pages()->setCurrentIndex(0);
  auto* edit = PanelOf(f, 1)->findChild<QLineEdit*>("payloadEdit");
  edit->setFocus();
  QTest::keyClicks(edit, "41");
  sim::Faults silent;
  silent.silent = true;
  controller.SetFaults(silent);
  QTest::mouseClick(PanelOf(f, 2)->findChild<QCheckBox*>("rs485Box"), Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return f.session.state() == ConnectionSession::State::kIdle; }, 10000))
    return false;
  controller.SetFaults({});
  return true;
}

}  // namespace

class ButtonsDuringReadTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    InstallEmbeddedFonts();
    QFont face(QString::fromStdString(EmbeddedFaceName()));
    face.setPointSize(kUiFontPoints);
    QApplication::setFont(face);
  }
  void cleanupTestCase() { RemoveEmbeddedFonts(); }

  void onlyTheUsersChangesAreWritten_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("entriesRead");  // when it is pressed; 40: after the read
    QTest::addColumn<bool>("afterALostConnection");
    for (const char* button : {"exportButton", "importButton", "factoryResetButton"})
      for (int read : {0, 10, 39, kAfterTheRead})
        for (bool lost : {false, true})
          QTest::addRow("%s at %d/40%s", button, read, lost ? " after a lost connection" : "")
              << QString::fromLatin1(button) << read << lost;
  }

  void onlyTheUsersChangesAreWritten() {
    QFETCH(QString, button);
    QFETCH(int, entriesRead);
    QFETCH(bool, afterALostConnection);
    AppSurroundings around;
    auto com1 = around.StartController(1);
    QVERIFY(com1);
    Form f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    f.answer = true;  // Yes to the factory reset
    const QString exportPath = QString::fromStdString(around.root() + "/export.hex");
    int dialogs = 0;
    f.form.chooseExportFile = [&](const QString&, const QString&) { return ++dialogs, exportPath; };
    const QString importPath = QString::fromStdString(ImportFile(around, *com1));
    f.form.chooseImportFile = [&](const QString&, const QString&) { return ++dialogs, importPath; };
    f.form.confirmImport = [](const QString&, const QString&, const QStringList&) { return true; };
    f.form.warn = [](const QString& text, const QString&) { QFAIL(qPrintable(text)); };

    if (afterALostConnection) QVERIFY(EditAndLoseTheController(f, *com1));
    const size_t writesBefore = com1->CountReceived(frames::kCmdWriteEntry);
    const size_t resetsBefore = com1->CountReceived(frames::kCmdFactoryReset);

    const auto press = [&] {
      QTest::mouseClick(f.Find<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
    };
    if (entriesRead == 0)
      connect(&f.session, &ConnectionSession::connected, &f.form, press);
    else if (entriesRead < kAfterTheRead)
      connect(&f.session, &ConnectionSession::entryRead, &f.form, [&](int entry) {
        if (entry == entriesRead) press();
      });
    const bool read = ConnectAndRead(f);
    // A factory reset pressed during the read ends the connection before it.
    QVERIFY(read || button == QLatin1String("factoryResetButton"));
    if (entriesRead == kAfterTheRead) press();
    QTRY_VERIFY_WITH_TIMEOUT(!f.form.importing(), 10000);
    // The user's disconnect hands over every pending edit before it ends.
    if (f.session.state() != ConnectionSession::State::kIdle)
      f.session.Disconnect(ConnectionSession::EndReason::kUserDisconnect);
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);

    const bool acted = entriesRead == kAfterTheRead;
    std::vector<EntryWrite> writes = EntryWrites(*com1);
    writes.erase(writes.begin(), writes.begin() + static_cast<ptrdiff_t>(writesBefore));
    if (acted && button == QLatin1String("importButton")) {
      QCOMPARE(writes.size(), size_t{1});
      QCOMPARE(writes[0].entry, kImportedEntry);
      QCOMPARE(writes[0].offset, int{kOffsetTrigger});
    } else {
      QCOMPARE(writes.size(), size_t{0});
    }
    QCOMPARE(com1->CountReceived(frames::kCmdFactoryReset) - resetsBefore,
             size_t{acted && button == QLatin1String("factoryResetButton")});
    // A pressed button that is closed asks nothing either.
    if (!acted) QCOMPARE(dialogs, 0);
    QCOMPARE(std::filesystem::exists(exportPath.toStdString()),
             acted && button == QLatin1String("exportButton"));
  }

  void cleanup() { QTRY_VERIFY((JoinFinishedWorkers(), LiveWorkerCount() == 0)); }
};

QTEST_MAIN(ButtonsDuringReadTest)
#include "buttons_during_read_test.moc"
