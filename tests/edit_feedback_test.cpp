// SPDX-License-Identifier: MIT
// What the window tells a technician about an edit, on real widgets against
// the simulator, in English: the status line after each acknowledged write,
// the send string's marked tokens and a line that gives no byte, a write
// the controller never took, an erased entry, and an entry run by its button.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "app_surroundings.h"
#include "entry_panel.h"
#include "entry_writes.h"
#include "form_driver.h"
#include "frames.h"
#include "sample_record.h"
#include "schedule_page.h"

namespace {

constexpr uint8_t kMonTue = 0b0000110;

ScheduleRecord Erased() {
  ScheduleRecord record;
  std::fill(std::begin(record.bytes), std::end(record.bytes), 0xFF);
  return record;
}

ScheduleRecord TextModeSample() {
  ScheduleRecord record = SampleRecord(kMonTue);
  record.setTextMode(true);
  return record;
}

// The form in English beside a simulated controller on COM1 whose first
// entries hold `records`.
struct Rig {
  explicit Rig(std::vector<ScheduleRecord> records, sim::Options options = {}) {
    around.RememberLanguage("English");
    sim = around.StartController(1, std::move(options));
    for (size_t k = 0; k < records.size(); ++k) sim->SetRecord(static_cast<int>(k) + 1, records[k]);
    form = std::make_unique<Form>();
    form->form.show();
    QApplication::setActiveWindow(&form->form);
  }
  EntryPanel* Panel(int entry) { return form->form.schedulePage(0)->panel(entry - 1); }
  template <class T>
  T* Control(int entry, const char* name) {
    return Panel(entry)->findChild<T*>(QString::fromLatin1(name));
  }
  // Types `line` over the send string of `entry` and leaves the edit with Tab.
  void TypeSendString(int entry, const QString& line) {
    auto* edit = Control<QLineEdit>(entry, "payloadEdit");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, line);
    QTest::keyClick(edit, Qt::Key_Tab);
  }
  size_t Writes() const { return EntryWrites(*sim).size(); }

  AppSurroundings around;
  std::unique_ptr<sim::ControllerSim> sim;
  std::unique_ptr<Form> form;
};

}  // namespace

class EditFeedbackTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTheProgramsFont(); }

  // Each acknowledged write is told in words, with what the unit now holds.
  void anAcknowledgedWriteIsToldInWords_data() {
    QTest::addColumn<int>("edit");
    QTest::addColumn<QString>("status");
    QTest::newRow("a weekday box") << 0 << "#01 weekdays Tue written";
    QTest::newRow("the send count") << 1 << "#01 reply time 1.0 s, send count 2 written";
    QTest::newRow("the baud list") << 2 << "#01 baud 19200 written";
    QTest::newRow("a send string") << 3 << "#01 send string written: 41 42 0D";
    QTest::newRow("a text-mode send string") << 4 << "#02 send string written: \"HI 5\"";
  }
  void anAcknowledgedWriteIsToldInWords() {
    QFETCH(int, edit);
    QFETCH(QString, status);
    Rig rig({SampleRecord(kMonTue), TextModeSample()});
    QVERIFY(rig.form->ConnectAndRead());
    const size_t before = rig.Writes();
    switch (edit) {
      case 0: QTest::mouseClick(rig.Control<QCheckBox>(1, "mondayBox"), Qt::LeftButton); break;
      case 1: rig.Control<QSpinBox>(1, "sendCount")->stepUp(); break;
      case 2: {
        auto* list = rig.Control<QComboBox>(1, "baudList");
        list->setCurrentIndex(list->findText(QStringLiteral("19200")));
        break;
      }
      case 3: rig.TypeSendString(1, QStringLiteral("41 42 CR")); break;
      case 4: rig.TypeSendString(2, QStringLiteral("H I SP 5")); break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.form->Status(), status, 5000);
    QCOMPARE(rig.form->form.statusColour(), qRgb(0, 0, 0));
    QCOMPARE(rig.Writes(), before + 1);
  }

  // What a typed line became: the bytes written (or none), the tokens marked
  // in the edit, and what the status line says.
  void aTypedSendStringShowsWhatItBecame_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<bool>("written");
    QStringList fiftyFive;
    for (int i = 1; i <= 55; ++i) fiftyFive << QString::asprintf("%02X", i);
    QStringList firstFifty = fiftyFive.mid(0, 50);
    QTest::newRow("a token read in part")
        << 1 << "41 4G"
        << "#01 send string written: 41 04" << QStringList{"4G"} << true;
    QTest::newRow("55 bytes keep 50")
        << 1 << fiftyFive.join(' ') << "#01 send string written: " + firstFifty.join(' ')
        << fiftyFive.mid(50) << true;
    QTest::newRow("one long token beside good ones")
        << 1 << "41 HELLO 42"
        << "#01 send string written: 41 42" << QStringList{"HELLO"} << true;
    QTest::newRow("a text-mode word gives no byte")
        << 2 << "HELLO"
        << "HELLO gives no byte: separate characters with blanks, H E L L O. The send string "
           "was not changed."
        << QStringList{"HELLO"} << false;
    QTest::newRow("two words, spaced with SP in text mode")
        << 2 << "HELLO THERE"
        << "HELLO THERE gives no byte: separate characters with blanks, H E L L O SP T H E R E. "
           "The send string was not changed."
        << QStringList{"HELLO", "THERE"} << false;
  }
  void aTypedSendStringShowsWhatItBecame() {
    QFETCH(int, entry);
    QFETCH(QString, typed);
    QFETCH(QString, status);
    QFETCH(QStringList, marked);
    QFETCH(bool, written);
    Rig rig({SampleRecord(kMonTue), TextModeSample()});
    QVERIFY(rig.form->ConnectAndRead());
    const size_t before = rig.Writes();
    rig.TypeSendString(entry, typed);
    QTRY_COMPARE_WITH_TIMEOUT(rig.form->Status(), status, 5000);
    QCOMPARE(rig.form->form.statusColour(), written ? qRgb(0, 0, 0) : kErrorColour);
    // The field keeps what was typed, with its doubtful tokens marked.
    auto* edit = rig.Control<QLineEdit>(entry, "payloadEdit");
    QCOMPARE(edit->text(), typed);
    const auto marks = [&] {
      QStringList tokens;
      for (const TokenNote& note : rig.Panel(entry)->payloadMarks())
        tokens << typed.mid(static_cast<qsizetype>(note.begin),
                            static_cast<qsizetype>(note.length));
      return tokens;
    };
    QTRY_COMPARE(marks(), marked);
    for (const QString& token : marked)
      QVERIFY2(edit->toolTip().contains(token), qPrintable(token));
    QTest::qWait(200);
    QCOMPARE(rig.Writes(), before + (written ? 1 : 0));
    if (!written) QCOMPARE(rig.sim->Record(entry).payloadLength(), uint8_t{2});
  }

  // The marks follow the typing, before the edit is left.
  void theMarksFollowTheTyping() {
    Rig rig({SampleRecord(kMonTue)});
    QVERIFY(rig.form->ConnectAndRead());
    auto* edit = rig.Control<QLineEdit>(1, "payloadEdit");
    QVERIFY(rig.Panel(1)->payloadMarks().empty());
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("41 4"));
    QTest::qWait(50);
    QVERIFY(rig.Panel(1)->payloadMarks().empty());
    QTest::keyClicks(edit, QStringLiteral("G"));
    QTRY_COMPARE(rig.Panel(1)->payloadMarks().size(), size_t{1});
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTRY_VERIFY(rig.Panel(1)->payloadMarks().empty());
    QVERIFY(edit->toolTip().isEmpty());
  }

  // A write the controller never answers ends the connection; the status
  // line says so in red, names the entry, and keeps it.
  void aWriteTheControllerNeverTookIsNamedAndStays() {
    sim::Options options;
    options.faults.ignoreWritesTo = 1;
    Rig rig({SampleRecord(kMonTue)}, options);
    QVERIFY(rig.form->ConnectAndRead());
    QTest::mouseClick(rig.Control<QCheckBox>(1, "mondayBox"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.form->session.state(), ConnectionSession::State::kIdle, 5000);
    const QString lost =
        QString::fromStdString("The controller on COM1 (" + rig.sim->DevicePath().substr(5) +
                               ") stopped answering. Edits not written: #01");
    QCOMPARE(rig.form->Status(), lost);
    QCOMPARE(rig.form->form.statusColour(), kErrorColour);
    QVERIFY(!rig.form->form.TimerActive(MainForm::kStatusClearTimer));
    QTest::qWait(600);  // twice the time a plain disconnect's line lasts here
    QCOMPARE(rig.form->Status(), lost);
  }

  // An erased entry says it is not set and shows its controls greyed, yet
  // takes the user's change; showing it writes nothing.
  void anErasedEntryLooksErased() {
    Rig rig({SampleRecord(kMonTue), Erased()});
    QVERIFY(rig.form->ConnectAndRead());
    EntryPanel* panel = rig.Panel(2);
    QVERIFY(panel->shownAsErased());
    QVERIFY(!rig.Panel(1)->shownAsErased());
    auto* label = rig.Control<QLabel>(2, "notSetLabel");
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("not set"));
    QVERIFY(!rig.Control<QLabel>(1, "notSetLabel")->isVisible());
    auto* box = rig.Control<QCheckBox>(2, "rs485Box");
    const QPalette greyed = box->palette();
    QCOMPARE(greyed.color(QPalette::Active, QPalette::WindowText),
             greyed.color(QPalette::Disabled, QPalette::WindowText));
    QVERIFY(box->isEnabled());
    const size_t before = rig.Writes();
    QTest::qWait(100);
    QCOMPARE(rig.Writes(), before);

    QTest::mouseClick(box, Qt::LeftButton);
    QTRY_COMPARE(rig.Writes(), before + 1);
    QVERIFY(!panel->shownAsErased());
    QVERIFY(!label->isVisible());
    QVERIFY(box->palette().color(QPalette::Active, QPalette::WindowText) !=
            box->palette().color(QPalette::Disabled, QPalette::WindowText));
  }

  // The run button's result comes to the status line, not only to the
  // monitor on the last page.
  void anEntryRunByItsButtonSaysWhatWasSent_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("status");
    QTest::newRow("hexadecimal") << 1 << "#01 ran: the controller reported sending 48 69";
    QTest::newRow("text mode") << 2 << "#02 ran: the controller reported sending \"Hi\"";
  }
  void anEntryRunByItsButtonSaysWhatWasSent() {
    QFETCH(int, entry);
    QFETCH(QString, status);
    Rig rig({SampleRecord(kMonTue), TextModeSample()});
    QVERIFY(rig.form->ConnectAndRead());
    QTest::mouseClick(rig.Control<QAbstractButton>(entry, "sendTestButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.form->Status(), status, 5000);
  }
};

QTEST_MAIN(EditFeedbackTest)
#include "edit_feedback_test.moc"
