// SPDX-License-Identifier: MIT
// Import of all settings from the main form, on real widgets against the
// controller simulator: what is written (only the changed units), what the
// question lists, refused files, and a write that goes unanswered.
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app_surroundings.h"
#include "controller_sim.h"
#include "embedded_font.h"
#include "entry_panel.h"
#include "entry_writes.h"
#include "form_driver.h"
#include "frames.h"
#include "import_texts.h"
#include "lang_texts.h"
#include "record_writes.h"
#include "schedule_page.h"
#include "settings_image.h"
#include "worker_reaper.h"

namespace {

ScheduleTable Store(const sim::ControllerSim& controller) {
  ScheduleTable table;
  for (int k = 1; k <= kScheduleCount; ++k) table[k - 1] = controller.Record(k);
  return table;
}

QByteArray ImageOf(const ScheduleTable& table) {
  const std::vector<uint8_t> image = SettingsImageOf(table);
  return QByteArray(reinterpret_cast<const char*>(image.data()),
                    static_cast<qsizetype>(image.size()));
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The writes that make `from` hold `to`, as the simulator logs them.
std::vector<EntryWrite> ExpectedWrites(const ScheduleTable& from, const ScheduleTable& to) {
  std::vector<EntryWrite> writes;
  for (int k = 1; k <= kScheduleCount; ++k)
    for (const RecordWrite& w : WritesToMatch(from[k - 1], to[k - 1]))
      writes.push_back({k, w.unit.offset, w.unit.count, WriteUnitBytes(to[k - 1], w.unit), {}});
  return writes;
}

int ShownBaudIndex(MainForm& form, int entry) {
  EntryPanel* panel = form.schedulePage((entry - 1) / 4)->panel((entry - 1) % 4);
  auto* list = panel->findChild<QComboBox*>(QStringLiteral("baudList"));
  return list->currentData().isValid() ? list->currentData().toInt() : -1;
}

// Remembers `language` in the settings store, so that a form made after
// it starts in that language; nothing for none.
bool RememberLanguage(const AppSurroundings& around, const char* language) {
  if (language == nullptr) return false;
  std::ofstream(around.settings())
      << "[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\nLanguage=" << language << "\n";
  return true;
}

// A form connected to a simulated controller on COM1, with the import's
// dialogs answered: the file is `file`, the question is answered `yes`.
struct ImportRig {
  explicit ImportRig(const char* language = nullptr)
      : languageRemembered(RememberLanguage(around, language)) {
    controller = around.StartController(1);
    form.form.chooseImportFile = [this](const QString&, const QString&) {
      ++fileDialogs;
      return QString::fromStdString(file);
    };
    form.form.confirmImport = [this](const QString& question, const QString&,
                                     const QStringList& lines) {
      asked = question;
      changes = lines;
      return yes;
    };
    form.form.warn = [this](const QString& text, const QString&) { warnings << text; };
  }
  bool Connect() { return controller && form.ConnectAndRead(); }
  // Disconnects and connects again, so the form reads the store anew.
  bool Reconnect() {
    form.Press("connectButton");
    if (!QTest::qWaitFor(
            [this] { return form.session.state() == ConnectionSession::State::kIdle; }))
      return false;
    form.Press("connectButton");
    return QTest::qWaitFor(
        [this] { return form.session.state() == ConnectionSession::State::kConnected; }, 10000);
  }
  // Presses Import and waits until it is over.
  void Import() {
    form.Press("importButton");
    QTRY_VERIFY_WITH_TIMEOUT(!form.form.importing(), 20000);
  }
  std::string File(const char* name) const { return around.root() + "/" + name; }

  AppSurroundings around;
  const bool languageRemembered;
  std::unique_ptr<sim::ControllerSim> controller;
  Form form;
  std::string file;
  bool yes = true;
  int fileDialogs = 0;
  QString asked;
  QStringList changes;
  QStringList warnings;
};

ScheduleRecord Erased() {
  ScheduleRecord record;
  std::fill(std::begin(record.bytes), std::end(record.bytes), uint8_t{0xFF});
  return record;
}

void SetStore(sim::ControllerSim& controller, const ScheduleTable& records) {
  for (int k = 1; k <= kScheduleCount; ++k) controller.SetRecord(k, records[k - 1]);
}

// Standard output of the program run with `args`, and its exit status.
std::pair<int, QString> RunScript(const std::vector<std::string>& args) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" SCHEDUTIL_PROGRAM_DIR "/schedutil'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, {}};
  std::string text;
  char chunk[512];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromStdString(text)};
}

// The records the rig's controller starts with: each entry its own baud
// index and a payload, so that every entry is told apart.
void FillStore(sim::ControllerSim& controller) {
  for (int k = 1; k <= kScheduleCount; ++k) {
    ScheduleRecord record = controller.Record(k);
    record.setBaudIndex(static_cast<uint8_t>(k % 8));
    controller.SetRecord(k, record);
  }
}

}  // namespace

class SettingsImportTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InstallEmbeddedFonts(); }
  void cleanupTestCase() { RemoveEmbeddedFonts(); }

  // Export, change the controller, import: the controller holds the file
  // again, only the changed units went over the line, the question listed
  // them in words, and the panels show what was written.
  void anImportWritesOnlyTheChangedUnitsAndTheControllerEqualsTheFile() {
    ImportRig rig;
    FillStore(*rig.controller);
    QVERIFY(rig.Connect());
    const ScheduleTable exported = Store(*rig.controller);
    rig.file = rig.File("backup.hex");
    rig.form.form.chooseExportFile = [&](const QString&, const QString&) {
      return QString::fromStdString(rig.file);
    };
    rig.form.Press("exportButton");

    ScheduleTable changed = exported;
    changed[2].setHour(static_cast<uint8_t>((exported[2].hour() + 1) % 24));
    // One write, the time's, carries both: two lines of the list.
    changed[2].setWeekdays(static_cast<uint8_t>(exported[2].weekdays() ^ 0x01));
    changed[16].setBaudIndex(7);
    changed[16].setRs485(!exported[16].rs485());
    changed[39].setWeekdays(static_cast<uint8_t>(exported[39].weekdays() ^ 0x15));
    for (int k : {3, 17, 40}) rig.controller->SetRecord(k, changed[k - 1]);
    QVERIFY(rig.Reconnect());
    QCOMPARE(ShownBaudIndex(rig.form.form, 17), 7);
    const size_t writesBefore = EntryWrites(*rig.controller).size();

    QSignalSpy progress(&rig.form.session, &ConnectionSession::entryWritten);
    rig.form.Press("importButton");
    // While it runs only the connect button, which stops it, takes input.
    QVERIFY(rig.form.form.importing());
    QVERIFY(!rig.form.Pages()->isEnabled());
    for (const char* name :
         {"importButton", "exportButton", "factoryResetButton", "timeSyncButton", "languageList"})
      QVERIFY2(!rig.form.Enabled(name), name);
    QVERIFY(rig.form.Enabled("connectButton"));
    QVERIFY(rig.form.Status().startsWith(Lang("IDS_MSG_IMPORTING") + QStringLiteral(" [")));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.form.form.importing(), 20000);

    QCOMPARE(ImageOf(Store(*rig.controller)), ImageOf(exported));
    const std::vector<EntryWrite> all = EntryWrites(*rig.controller);
    const std::vector<EntryWrite> written(all.begin() + static_cast<long>(writesBefore), all.end());
    QVERIFY(written == ExpectedWrites(changed, exported));
    QCOMPARE(progress.count(), static_cast<int>(written.size()));
    QCOMPARE(rig.asked, Lang("IDS_MSG_IMPORT_ASK").section(QLatin1Char('\n'), 0, 0));
    const QString hourBefore = QString::asprintf("%02u", changed[2].hour());
    const QString hourAfter = QString::asprintf("%02u", exported[2].hour());
    QVERIFY2(rig.changes.first().startsWith(QStringLiteral("#03 ") + Lang("IDS_CHANGE_TIME") +
                                            QLatin1Char(' ') + hourBefore),
             qPrintable(rig.changes.join('\n')));
    QVERIFY(rig.changes.first().contains(QStringLiteral(" → ") + hourAfter));
    QVERIFY(rig.changes.filter(QStringLiteral("#17 ")).size() == 2);
    QVERIFY(rig.changes.last().startsWith(QStringLiteral("#40 ") + Lang("IDS_CHANGE_WEEKDAYS")));
    // Counted as the list the user agreed to, one change per line, not as
    // the writes that carried them.
    QVERIFY(rig.changes.size() != static_cast<qsizetype>(written.size()));
    QCOMPARE(rig.form.Status(),
             QString::fromStdString(
                 FormatLangText("IDS_MSG_IMPORTED", {static_cast<int>(rig.changes.size()), 3})));
    // The panels show it, and showing it sent nothing.
    QCOMPARE(ShownBaudIndex(rig.form.form, 17), exported[16].baudIndex());
    QTest::qWait(300);
    QCOMPARE(EntryWrites(*rig.controller).size(), all.size());
    QVERIFY(rig.form.Pages()->isEnabled());
    QVERIFY(rig.form.Enabled("importButton"));
    QVERIFY(rig.warnings.isEmpty());
  }

  // A file taken from the same controller changes nothing: no question, no
  // write, and the status line says so.
  void importingTheControllersOwnFileWritesNothing() {
    ImportRig rig;
    QVERIFY(rig.Connect());
    rig.file = rig.File("same.hex");
    WriteText(rig.file, WriteIntelHex(SettingsImageOf(Store(*rig.controller))));
    rig.Import();
    QCOMPARE(rig.fileDialogs, 1);
    QVERIFY(rig.asked.isEmpty());
    QCOMPARE(rig.form.Status(), Lang("IDS_MSG_IMPORT_NOTHING"));
    QCOMPARE(rig.controller->CountReceived(frames::kCmdWriteEntry), size_t{0});
  }

  // Erased entries are written as they are (that is how entries are
  // cleared); the question says "erased". No is the answer: nothing goes.
  void erasedEntriesAreWrittenAndTheQuestionSaysErased() {
    ImportRig rig;
    QVERIFY(rig.Connect());
    ScheduleTable wanted = Store(*rig.controller);
    ScheduleRecord erased;
    std::fill(std::begin(erased.bytes), std::end(erased.bytes), uint8_t{0xFF});
    wanted[4] = erased;
    wanted[11] = erased;
    rig.file = rig.File("erase.hex");
    WriteText(rig.file, WriteIntelHex(SettingsImageOf(wanted)));

    rig.yes = false;
    rig.Import();
    const QString erasedWord = Lang("IDS_CHANGE_CLEARED");
    QCOMPARE(rig.changes, (QStringList{QStringLiteral("#05 ") + erasedWord,
                                       QStringLiteral("#12 ") + erasedWord}));
    QCOMPARE(rig.controller->CountReceived(frames::kCmdWriteEntry), size_t{0});

    rig.yes = true;
    rig.Import();
    for (int k : {5, 12}) {
      const ScheduleRecord held = rig.controller->Record(k);
      for (size_t i = 0; i < kScheduleRecordSize; ++i)
        if (i < kOffsetReserved || i >= kOffsetPayloadLength)
          QVERIFY2(held.bytes[i] == 0xFF, qPrintable(QStringLiteral("#%1 byte %2").arg(k).arg(i)));
    }
    QVERIFY(rig.warnings.isEmpty());
  }

  // A file that breaks a rule is refused with its line and the reason, and
  // nothing is asked or written.
  void aBadFileIsRefusedWithItsLineAndReason_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("said");
    const QByteArray end = ":00000001FF\r\n";
    const auto line = [](int n, const char* key) {
      return QString::fromStdString(FormatLangText("IDS_MSG_IMPORT_LINE", {n, GetLangText(key)}));
    };
    QTest::newRow("bad checksum") << QByteArray(":0100000041BF\r\n" + end)
                                  << line(1, "IDS_HEXERR_CHECKSUM");
    QTest::newRow("unknown record type")
        << QByteArray(":00000006FA\r\n" + end) << line(1, "IDS_HEXERR_TYPE");
    QTest::newRow("data past 2559")
        << QByteArray(":0100000041BE\r\n:010A000041B4\r\n" + end) << line(2, "IDS_HEXERR_OUTSIDE");
    QTest::newRow("overlapping data")
        << QByteArray(":0100000041BE\r\n:0100000041BE\r\n" + end) << line(2, "IDS_HEXERR_OVERLAP");
    // Entry 7's send-string length byte set to 200, on line 2.
    QTest::newRow("a send-string length of 200")
        << QByteArray(":0100000041BE\r\n:01018D00C8A9\r\n" + end)
        << QString::fromStdString(FormatLangText(
               "IDS_MSG_IMPORT_LINE", {2, FormatLangText("IDS_HEXERR_SEND_LENGTH", {7, 200})}));
    QTest::newRow("no end record") << QByteArray(":0100000041BE\r\n") << Lang("IDS_HEXERR_NO_END");
    QTest::newRow("larger than 1 MiB")
        << QByteArray((1 << 20) + 1, '\n') << Lang("IDS_HEXERR_TOO_LONG");
    QTest::newRow("missing") << QByteArray() << Lang("IDS_HEXERR_UNREADABLE");
  }
  void aBadFileIsRefusedWithItsLineAndReason() {
    QFETCH(QByteArray, text);
    QFETCH(QString, said);
    ImportRig rig;
    QVERIFY(rig.Connect());
    rig.file = rig.File("bad.hex");
    if (!text.isEmpty()) WriteText(rig.file, text.toStdString());
    rig.Import();
    QCOMPARE(rig.warnings.size(), 1);
    QVERIFY(rig.warnings[0].startsWith(Lang("IDS_MSG_IMPORT_REFUSED").section('\n', 0, 0)));
    QVERIFY2(rig.warnings[0].endsWith(QString::fromStdString(rig.file) + '\n' + said),
             qPrintable(rig.warnings[0]));
    QVERIFY(rig.asked.isEmpty());
    QCOMPARE(rig.controller->CountReceived(frames::kCmdWriteEntry), size_t{0});
  }

  // A write the controller does not acknowledge stops the import and names
  // the entry; the entries it touched are read again, so the panels show
  // what the controller holds, and the connection stays.
  void anUnacknowledgedWriteStopsTheImportAndThePanelsShowTheController() {
    ImportRig rig;
    FillStore(*rig.controller);
    QVERIFY(rig.Connect());
    const ScheduleTable before = Store(*rig.controller);
    ScheduleTable wanted = before;
    for (int k : {3, 7, 12}) wanted[k - 1].setBaudIndex(static_cast<uint8_t>((k + 3) % 8));
    rig.file = rig.File("partly.hex");
    WriteText(rig.file, WriteIntelHex(SettingsImageOf(wanted)));
    sim::Faults faults;
    faults.ignoreWritesTo = 7;
    rig.controller->SetFaults(faults);
    const size_t readsBefore = rig.controller->CountReceived(frames::kCmdReadEntry);

    rig.Import();
    QTRY_COMPARE(rig.warnings.size(), 1);
    QCOMPARE(rig.warnings[0],
             QString::fromStdString(MessagePart(FormatLangText("IDS_MSG_IMPORT_STOPPED", {7}))));
    QVERIFY(rig.warnings[0].contains(QStringLiteral("#07")));
    QCOMPARE(rig.form.session.state(), ConnectionSession::State::kConnected);
    QCOMPARE(rig.controller->Record(3).baudIndex(), wanted[2].baudIndex());
    QCOMPARE(rig.controller->Record(7).baudIndex(), before[6].baudIndex());
    QCOMPARE(rig.controller->Record(12).baudIndex(), before[11].baudIndex());
    // Entries 3 and 7 were read again; 12 was never touched.
    QCOMPARE(rig.controller->CountReceived(frames::kCmdReadEntry), readsBefore + 2);
    QCOMPARE(ShownBaudIndex(rig.form.form, 3), static_cast<int>(wanted[2].baudIndex()));
    QCOMPARE(ShownBaudIndex(rig.form.form, 7), static_cast<int>(before[6].baudIndex()));
    QCOMPARE(rig.form.session.Record(7).baudIndex(), before[6].baudIndex());
    QVERIFY(rig.form.Enabled("importButton"));

    // The link goes on: the same import, now taken, writes the rest.
    rig.controller->SetFaults({});
    rig.Import();
    QCOMPARE(ImageOf(Store(*rig.controller)), ImageOf(wanted));
    QCOMPARE(rig.warnings.size(), 1);
  }

  // A panel's edit still in flight when the import starts is not the
  // import's: when the controller leaves it unanswered the connection ends
  // as for any lost edit, and the import writes nothing.
  void aPanelsUnansweredEditBeforeTheImportStillEndsTheConnection() {
    ImportRig rig;
    QVERIFY(rig.Connect());
    ScheduleTable wanted = Store(*rig.controller);
    wanted[4].setBaudIndex(static_cast<uint8_t>((wanted[4].baudIndex() + 1) % 8));
    rig.file = rig.File("one.hex");
    WriteText(rig.file, WriteIntelHex(SettingsImageOf(wanted)));
    sim::Faults faults;
    faults.ignoreWritesTo = 1;
    rig.controller->SetFaults(faults);
    auto* sensorOn = rig.form.form.schedulePage(0)->panel(0)->findChild<QCheckBox*>("sensorOnBox");
    sensorOn->setChecked(!sensorOn->isChecked());  // as a click: its write is queued
    rig.form.Press("importButton");
    QTRY_VERIFY_WITH_TIMEOUT(!rig.form.form.importing(), 5000);
    QCOMPARE(rig.form.session.state(), ConnectionSession::State::kIdle);
    QTRY_COMPARE(rig.warnings.size(), 1);
    QCOMPARE(rig.warnings[0],
             QString::fromStdString(GetLangMessage("IDS_MSG_IMPORT_DISCONNECTED")));
    const std::vector<EntryWrite> writes = EntryWrites(*rig.controller);
    QVERIFY(std::none_of(writes.begin(), writes.end(),
                         [](const EntryWrite& w) { return w.entry == 5; }));
  }

  // Disconnecting stops an import after the write in flight; the user is
  // told, and nothing more is written.
  void disconnectingStopsTheImport() {
    ImportRig rig;
    QVERIFY(rig.Connect());
    ScheduleTable wanted = Store(*rig.controller);
    for (ScheduleRecord& record : wanted)
      record.setBaudIndex(static_cast<uint8_t>((record.baudIndex() + 1) % 8));
    rig.file = rig.File("all.hex");
    WriteText(rig.file, WriteIntelHex(SettingsImageOf(wanted)));
    sim::Faults slow;
    slow.replyDelayMs = 30;
    rig.controller->SetFaults(slow);
    rig.form.Press("importButton");
    QTRY_VERIFY(rig.controller->CountReceived(frames::kCmdWriteEntry) >= 3);
    rig.form.Press("connectButton");
    QTRY_VERIFY_WITH_TIMEOUT(!rig.form.form.importing(), 5000);
    QTRY_COMPARE(rig.warnings.size(), 1);
    QCOMPARE(rig.warnings[0],
             QString::fromStdString(GetLangMessage("IDS_MSG_IMPORT_DISCONNECTED")));
    QCOMPARE(rig.form.session.state(), ConnectionSession::State::kIdle);
    const size_t written = rig.controller->CountReceived(frames::kCmdWriteEntry);
    QVERIFY(written < 40);
    QTest::qWait(200);
    QCOMPARE(rig.controller->CountReceived(frames::kCmdWriteEntry), written);
    QVERIFY(!rig.form.Enabled("importButton"));  // no controller now
    QVERIFY(rig.form.Enabled("connectButton"));
  }

  // Every unit the import writes is listed, and the list shows a change:
  // where the words of both sides are alike the unit's bytes stand in. The
  // unit listed is the unit written.
  void theQuestionListsEveryWrite_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<QByteArray>("held");           // the entry's 64 bytes on the controller
    QTest::addColumn<QByteArray>("wanted");         // and in the file
    QTest::addColumn<QStringList>("lines");         // after "#NN "
    QTest::addColumn<QList<QByteArray>>("writes");  // offset, count, then the bytes
    const auto bytes = [](const ScheduleRecord& r) {
      return QByteArray(reinterpret_cast<const char*>(r.bytes), kScheduleRecordSize);
    };
    const auto arrow = QStringLiteral(" \u2192 ");
    ScheduleRecord hour24 = Erased();
    hour24.setHour(24);
    hour24.setMinute(0);
    hour24.setSecond(0);
    QTest::newRow("an erased entry given an hour of 24, the only change")
        << 5 << bytes(Erased()) << bytes(hour24)
        << QStringList{Lang("IDS_CHANGE_TIME") + " FF FF FF FF" + arrow + "FF 18 00 00"}
        << QList<QByteArray>{QByteArray::fromHex("0004FF180000")};

    ScheduleRecord plain{};
    plain.setWeekdays(0x06);
    plain.setTimeOfDay(TimeOfDay{8, 0, 0});
    plain.setAtTimeWhileOn(true);
    plain.setRs232(true);
    ScheduleRecord hidden = plain;
    hidden.bytes[kOffsetWeekdays] |= 0x80;
    hidden.bytes[kOffsetTrigger] |= 0x08;
    hidden.bytes[kOffsetAction] |= 0x80;
    hidden.bytes[kOffsetLineFormat] |= 0x60;
    QTest::newRow("bits no control shows")
        << 9 << bytes(plain) << bytes(hidden)
        << QStringList{Lang("IDS_CHANGE_WEEKDAYS") + " 06" + arrow + "86",
                       Lang("IDS_CHANGE_START") + " 04" + arrow + "0C",
                       Lang("IDS_CHANGE_ACTION") + " 01" + arrow + "81",
                       Lang("IDS_CHANGE_LINE") + " 00" + arrow + "60"}
        << QList<QByteArray>{QByteArray::fromHex("000186"), QByteArray::fromHex("04010C"),
                             QByteArray::fromHex("050181"), QByteArray::fromHex("070160")};
  }
  void theQuestionListsEveryWrite() {
    QFETCH(int, entry);
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, wanted);
    QFETCH(QStringList, lines);
    QFETCH(QList<QByteArray>, writes);
    ImportRig rig;
    ScheduleTable store = Store(*rig.controller);
    std::copy(held.begin(), held.end(), store[entry - 1].bytes);
    SetStore(*rig.controller, store);
    QVERIFY(rig.Connect());
    ScheduleTable file = store;
    std::copy(wanted.begin(), wanted.end(), file[entry - 1].bytes);
    rig.file = rig.File("case.hex");
    WriteText(rig.file, WriteIntelHex(SettingsImageOf(file)));
    const size_t writesBefore = EntryWrites(*rig.controller).size();

    rig.Import();
    const QString label = QStringLiteral("#%1 ").arg(entry, 2, 10, QLatin1Char('0'));
    QStringList expected;
    for (const QString& line : lines) expected << label + line;
    QCOMPARE(rig.changes, expected);
    std::vector<EntryWrite> expectedWrites;
    for (const QByteArray& w : writes) {
      const auto* data = reinterpret_cast<const uint8_t*>(w.constData());
      expectedWrites.push_back(
          {entry, data[0], data[1], std::vector<uint8_t>(data + 2, data + w.size()), {}});
    }
    const std::vector<EntryWrite> all = EntryWrites(*rig.controller);
    QVERIFY(std::vector<EntryWrite>(all.begin() + static_cast<long>(writesBefore), all.end()) ==
            expectedWrites);
    QCOMPARE(ImageOf(Store(*rig.controller)), ImageOf(file));
    QVERIFY(rig.warnings.isEmpty());
  }

  // The scripted import prints the lines an English window asks about, for
  // the same file over the same entries; its words are the English file's.
  void theScriptPrintsTheLinesTheWindowAsksAbout() {
    ImportRig rig("English");
    QCOMPARE(QString::fromStdString(GetLangText("IDC_BUTTON_CONNECT")),
             QStringLiteral("Connect/End"));
    QVERIFY(ChangeWordsFromLanguage() == ChangeWords{});
    std::unique_ptr<sim::ControllerSim> second = rig.around.StartController(2);
    QVERIFY(second);
    ScheduleTable held = Store(*rig.controller);
    held[4] = Erased();
    SetStore(*rig.controller, held);
    SetStore(*second, held);
    QVERIFY(rig.Connect());

    ScheduleTable wanted = held;
    wanted[2].setTimeOfDay(TimeOfDay{9, 30, 0});
    wanted[4].setHour(24);
    wanted[4].setMinute(0);
    wanted[4].setSecond(0);
    wanted[8].bytes[kOffsetAction] |= 0x80;
    wanted[11].setOnSensorOn(true);
    wanted[11].setContactOn(true);
    wanted[16].setBaudIndex(7);
    std::fill(wanted[19].bytes + kOffsetPayloadLength, wanted[19].bytes + kScheduleRecordSize,
              uint8_t{0xFF});
    wanted[22] = Erased();
    rig.file = rig.File("mixed.hex");
    WriteText(rig.file, WriteIntelHex(SettingsImageOf(wanted)));
    rig.yes = false;
    rig.Import();
    QCOMPARE(rig.changes.size(), 8);

    const auto [status, text] = RunScript({"port=2", "import=" + rig.file});
    QCOMPARE(status, 0);
    QStringList printed = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(printed.size() == rig.changes.size() + 2, qPrintable(text));
    QCOMPARE(printed.first(), QStringLiteral("read 40 entries"));
    QVERIFY(printed.last().startsWith(QStringLiteral("wrote ")));
    QCOMPARE(printed.mid(1, rig.changes.size()), rig.changes);
    QVERIFY(EntryWrites(*second) == ExpectedWrites(held, wanted));
  }

  void cleanup() { QTRY_VERIFY((JoinFinishedWorkers(), LiveWorkerCount() == 0)); }

 private:
  static QString Lang(const char* key) { return QString::fromStdString(GetLangText(key)); }
};

QTEST_MAIN(SettingsImportTest)
#include "settings_import_test.moc"
