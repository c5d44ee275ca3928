// SPDX-License-Identifier: MIT
// The schedule pages and their entry panels on real widgets, against the
// controller simulator: what each kind of edit writes (read back from the
// simulator's log of frames), the delayed writes, the send string, erased
// entries, and that showing, refreshing and switching languages write
// nothing.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>

#include "app_surroundings.h"
#include "controller_sim.h"
#include "count_spin_box.h"
#include "embedded_font.h"
#include "entry_panel.h"
#include "entry_writes.h"
#include "frames.h"
#include "interface_font.h"
#include "lang_texts.h"
#include "language_files.h"
#include "number_spin_box.h"
#include "schedule_page.h"
#include "time_of_day_edit.h"

namespace {

using Clock = std::chrono::steady_clock;

using Write = EntryWrite;

std::vector<Write> Writes(const sim::ControllerSim& controller) { return EntryWrites(controller); }

ScheduleRecord Erased() {
  ScheduleRecord record;
  std::fill(std::begin(record.bytes), std::end(record.bytes), 0xFF);
  return record;
}

// The pages of a window, a session and a simulated controller on COM1.
struct Rig {
  // Builds one SchedulePage per page number, so {0, 9} gives entries 1-4 and 37-40. The layout
  // makes the window the parent of the pages, which it deletes; `pages` holds plain pointers. The
  // dialog units come from the application font, so that font has to be set before a Rig is made.
  explicit Rig(std::vector<int> pageNumbers = {0}) {
    auto* layout = new QVBoxLayout(&window);
    const DialogUnits units = DialogUnits::ForFont(QApplication::font());
    for (int k : pageNumbers) {
      auto* page = new SchedulePage(k, session, QApplication::font(), units);
      page->setEnabled(true);
      page->ApplyLanguage();
      page->BuildPanels();
      layout->addWidget(page);
      pages.push_back(page);
    }
    window.show();
    QApplication::setActiveWindow(&window);
  }
  // Ends the connection while the panels still exist; the members are destroyed after this body,
  // in reverse order, so window and pages go before the session they were built with, and the
  // session before the simulator.
  ~Rig() { session.Disconnect(ConnectionSession::EndReason::kUserDisconnect); }

  bool Connect() {
    session.StartSearch();
    return QTest::qWaitFor(
        [this] { return session.state() == ConnectionSession::State::kConnected; }, 10000);
  }
  // The user's disconnect, which lets the link finish its commands first.
  bool Disconnect() {
    session.Disconnect(ConnectionSession::EndReason::kUserDisconnect);
    return QTest::qWaitFor([this] { return session.state() == ConnectionSession::State::kIdle; },
                           10000);
  }
  // The control `name` of the panel of entry number `entry`.
  template <class T>
  T* Control(int entry, const char* name) {
    // Entry numbers count from 1 and entryIndex() from 0. The result is null when none of the
    // rig's pages shows the entry, and also when the panel has no child of this type and object
    // name, so a caller must ask for an entry on its pages by the exact type and name.
    for (SchedulePage* page : pages)
      for (int i = 0; i < SchedulePage::kPanelsPerPage; ++i)
        if (page->panel(i)->entryIndex() + 1 == static_cast<unsigned>(entry))
          return page->panel(i)->findChild<T*>(QString::fromLatin1(name));
    return nullptr;
  }
  EntryPanel* Panel(int entry) {
    for (SchedulePage* page : pages)
      for (int i = 0; i < SchedulePage::kPanelsPerPage; ++i)
        if (page->panel(i)->entryIndex() + 1 == static_cast<unsigned>(entry)) return page->panel(i);
    return nullptr;
  }
  void Click(int entry, const char* name) {
    // Without a position the click goes to the centre of the widget, so a check box has to have
    // text wide enough for its click area to reach there.
    QTest::mouseClick(Control<QAbstractButton>(entry, name), Qt::LeftButton);
  }
  // A click on the up arrow of a spin box, where the style draws it.
  void ClickUpArrow(QAbstractSpinBox* spin) {
    // Asks the style for the arrow's rectangle instead of assuming one; it comes back in the spin
    // box's own coordinates, which mouseClick() expects. Both step directions are marked enabled
    // so that the option describes a box whose arrows can be used.
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.subControls = QStyle::SC_SpinBoxUp;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = true;
    const QRect up =
        spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin);
    QTest::mouseClick(spin, Qt::LeftButton, {}, up.center());
  }
  // The program's own copy of the record. The array counts from 0, whereas the simulator's
  // Record() takes the entry number itself.
  const ScheduleRecord& Local(int entry) const { return controller.schedules[entry - 1]; }

  // The order of these members matters: StartController() is called on `around`, `controller` is a
  // reference obtained from `session`, and the window must be declared after the session so that
  // its pages are destroyed first.
  AppSurroundings around;
  std::unique_ptr<sim::ControllerSim> sim = around.StartController(1);
  ConnectionSession session;
  ControllerProtocol& controller = session.ProtocolForTesting();
  QWidget window;
  std::vector<SchedulePage*> pages;
};

// Waits with the event loop running: the panels' delayed writes and the
// link's notices are handled on this thread.
bool WaitForCommands(const Rig& rig, uint8_t code, size_t count) {
  // The count runs from the start of the simulator, not from this call, so a test waiting for its
  // second write asks for 2. It is also a lower bound: more writes satisfy it, so a test that
  // needs an exact number has to check the size of the log as well.
  return QTest::qWaitFor([&] { return rig.sim->CountReceived(code) >= count; }, 5000);
}
bool WaitForWrites(const Rig& rig, size_t count) {
  return WaitForCommands(rig, frames::kCmdWriteEntry, count);
}

}  // namespace

// Drives real widgets with simulated input and judges them by the frames that reach the simulator.
// A test builds its own Rig, so its write count begins at zero; what it sets with SetRecord() has
// to be in place before Connect(), because connecting is what reads the entries into the panels.
class SchedulePanelTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this once before the first test. The font must be installed before it can be
  // selected, and selected before a Rig measures its dialog units.
  void initTestCase() {
    InstallEmbeddedFonts();
    QFont face(QString::fromStdString(EmbeddedFaceName()));
    face.setPointSize(kUiFontPoints);
    QApplication::setFont(face);
    // The texts the panels show, and so the boxes' click areas, come from
    // the language file.
    SelectLanguageFile(SCHEDUTIL_PROGRAM_DIR, "Korean");
  }
  void cleanupTestCase() { RemoveEmbeddedFonts(); }

  void beforeAnyConnectionEveryPanelIsClearedAndDisabled() {
    Rig rig;
    for (int entry = 1; entry <= 4; ++entry) {
      EntryPanel* panel = rig.Panel(entry);
      for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        QVERIFY2(!child->isEnabled(), qPrintable(child->objectName()));
      for (QCheckBox* box : panel->findChildren<QCheckBox*>()) QVERIFY(!box->isChecked());
      QVERIFY(rig.Control<QLineEdit>(entry, "payloadEdit")->text().isEmpty());
      QCOMPARE(rig.Control<QComboBox>(entry, "baudList")->currentIndex(), -1);
      QVERIFY(!panel->ready());
    }
  }

  void pagesShowFourConsecutiveEntriesInAGapFreeColumn() {
    // Page k shows entries 4k + 1 to 4k + 4: page 0 starts at #01 and page 9 at 4 * 9 + 1 = 37.
    Rig rig({0, 9});
    const QStringList expected = {"#01", "#02", "#03", "#04", "#37", "#38", "#39", "#40"};
    QStringList shown;
    for (SchedulePage* page : rig.pages) {
      for (int i = 0; i < SchedulePage::kPanelsPerPage; ++i) {
        shown << page->panel(i)->findChild<QLabel*>("entryLabel")->text();
        // QRect's bottom() is top() + height() - 1, so a panel that follows without a gap or
        // overlap starts at bottom() + 1.
        if (i > 0)
          QCOMPARE(page->panel(i)->geometry().top(), page->panel(i - 1)->geometry().bottom() + 1);
      }
    }
    QCOMPARE(shown, expected);
  }

  void connectingFillsThePanelsAndWritesNothingNorDoRefreshesOrLanguageSwitches() {
    Rig rig({0, 9});
    QVERIFY(rig.Connect());
    // Entry 2 as the simulator's default table holds it: Mon-Fri, 02:14:00,
    // at the set time, RS232, 9600 8N1, text, 1.0 s, once, "ENTRY 02".
    QVERIFY(rig.Panel(2)->ready());
    QCOMPARE(rig.Control<TimeOfDayEdit>(2, "timePicker")->time(), QTime(2, 14, 0));
    QVERIFY(rig.Control<QCheckBox>(2, "mondayBox")->isChecked());
    QVERIFY(!rig.Control<QCheckBox>(2, "sundayBox")->isChecked());
    QVERIFY(rig.Control<QCheckBox>(2, "atTimeBox")->isChecked());
    QVERIFY(rig.Control<QCheckBox>(2, "rs232Box")->isChecked());
    QCOMPARE(rig.Control<QComboBox>(2, "baudList")->currentText(), QStringLiteral("9600"));
    QCOMPARE(rig.Control<QComboBox>(2, "parityList")->currentText(), QStringLiteral("NONE"));
    // In text mode each byte is one token with a space between tokens; the space character itself
    // appears as SP, so it can be told from a separator.
    QCOMPARE(rig.Control<QLineEdit>(2, "payloadEdit")->text(), QStringLiteral("E N T R Y SP 0 2"));
    QCOMPARE(rig.Control<NumberSpinBox>(2, "replyTime")->text(), QStringLiteral("1.0"));
    QCOMPARE(rig.Control<CountSpinBox>(2, "sendCount")->value(), 1);
    QVERIFY(!rig.Control<NumberSpinBox>(2, "pulseLength")->isEnabled());
    QCOMPARE(rig.Control<QLineEdit>(40, "payloadEdit")->text(), QStringLiteral("E N T R Y SP 4 0"));

    for (SchedulePage* page : rig.pages) {
      page->Refresh();
      page->ApplyLanguage();
    }
    SelectLanguageFile(SCHEDUTIL_PROGRAM_DIR, "English");
    for (SchedulePage* page : rig.pages) page->ApplyLanguage();
    QCOMPARE(rig.Control<QCheckBox>(2, "rs485Box")->text(), QStringLiteral("RS485"));
    QVERIFY(rig.Disconnect());
    QVERIFY(!rig.Control<QWidget>(2, "rs232Box")->isEnabled());
    QTest::qWait(700);  // longer than a delayed write
    // Connecting read all 40 entries although the two pages show eight, and the refreshes above
    // read none again.
    QCOMPARE(rig.sim->CountReceived(frames::kCmdReadEntry), size_t{40});
    QCOMPARE(rig.sim->CountReceived(frames::kCmdWriteEntry), size_t{0});
  }

  void aSecondSensorBoxUnchecksTheFirstDisablesTheTimeAndWritesTheTriggerByte() {
    Rig rig;
    ScheduleRecord record = rig.sim->Record(1);
    record.bytes[kOffsetTrigger] = 0x01;
    rig.sim->SetRecord(1, record);
    QVERIFY(rig.Connect());
    QVERIFY(rig.Control<QCheckBox>(1, "sensorOnBox")->isChecked());
    QVERIFY(!rig.Control<QWidget>(1, "timePicker")->isEnabled());

    // The two sensor boxes exclude each other: the byte goes from 0x01 to 0x02, not to 0x03, and
    // in one write instead of one for each box. With a sensor still chosen the time and weekday
    // controls stay disabled.
    rig.Click(1, "sensorOffBox");
    QVERIFY(WaitForWrites(rig, 1));
    const std::vector<Write> writes = Writes(*rig.sim);
    QCOMPARE(writes.size(), size_t{1});
    QCOMPARE((std::tuple{writes[0].entry, writes[0].offset, writes[0].count}),
             (std::tuple{1, 4, 1}));
    QCOMPARE(writes[0].bytes, std::vector<uint8_t>{0x02});
    QVERIFY(!rig.Control<QCheckBox>(1, "sensorOnBox")->isChecked());
    QVERIFY(!rig.Control<QWidget>(1, "timePicker")->isEnabled());
    QVERIFY(!rig.Control<QWidget>(1, "saturdayBox")->isEnabled());

    // Unchecking the only checked box gives the time back.
    rig.Click(1, "sensorOffBox");
    QVERIFY(WaitForWrites(rig, 2));
    QCOMPARE(Writes(*rig.sim).back().bytes, std::vector<uint8_t>{0x00});
    QVERIFY(rig.Control<QWidget>(1, "timePicker")->isEnabled());
    QVERIFY(rig.Control<QWidget>(1, "sundayBox")->isEnabled());
  }

  // Each click writes the one byte it changed, at once.
  void clicksAndListChoicesWriteTheirByteAtOnce_data() {
    // Every row toggles one bit of a starting byte: Sunday adds 0x01 to 0x3E, Monday takes 0x02
    // away (0x3C), and RS485 adds 0x02 to the 0x01 of RS232 (0x03), since the two serial lines may
    // be on together.
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("value");
    // Entry 3 starts as Mon-Fri (0x3E), at time (0x04), RS232 (0x01), 9600
    // (4), 8N1 text (0x80).
    QTest::newRow("sunday") << "sundayBox" << 0 << 0x3F;
    QTest::newRow("monday off") << "mondayBox" << 0 << 0x3C;
    QTest::newRow("rs485") << "rs485Box" << 5 << 0x03;
    QTest::newRow("contact on") << "contactOnBox" << 5 << 0x05;
    QTest::newRow("contact off") << "contactOffBox" << 5 << 0x09;
    QTest::newRow("at time off") << "atTimeBox" << 4 << 0x00;
  }
  void clicksAndListChoicesWriteTheirByteAtOnce() {
    QFETCH(QString, control);
    QFETCH(int, offset);
    QFETCH(int, value);
    Rig rig;
    QVERIFY(rig.Connect());
    rig.Click(3, control.toLatin1().constData());
    QVERIFY(WaitForWrites(rig, 1));
    const Write write = Writes(*rig.sim).at(0);
    QCOMPARE((std::tuple{write.entry, write.offset, write.count}), (std::tuple{3, offset, 1}));
    QCOMPARE(write.bytes, std::vector<uint8_t>{static_cast<uint8_t>(value)});
    QCOMPARE(rig.sim->Record(3).bytes[offset], static_cast<uint8_t>(value));
  }

  void listChoicesWriteTheirByte() {
    Rig rig;
    QVERIFY(rig.Connect());
    const auto choose = [&](const char* name, int index) {
      QComboBox* list = rig.Control<QComboBox>(4, name);
      list->setFocus();
      // A user's choice: opened with the keyboard, moved, taken with Enter.
      QTest::keyClick(list, Qt::Key_Home);
      for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
    };
    choose("baudList", 11);     // 115200
    choose("parityList", 2);    // EVEN: bits 3-4 = 2
    choose("stopBitsList", 3);  // 1.5: bits 1-2 = 3
    // The key presses pass through the items on the way, so intermediate values may be written
    // too; the test therefore waits for the final byte and puts no number on the writes.
    QTRY_COMPARE(rig.sim->Record(4).bytes[kOffsetBaudIndex], uint8_t{11});
    // 0x80 is text mode, 2 << 3 is 0x10 and 3 << 1 is 0x06, together 0x96. The three fields share
    // the byte, so a choice in one list must keep the bits of the others.
    QTRY_COMPARE(rig.sim->Record(4).bytes[kOffsetLineFormat], uint8_t{0x80 | (2 << 3) | (3 << 1)});
    for (const Write& write : Writes(*rig.sim)) QCOMPARE(write.count, 1);
  }

  void thePulseBoxTakesTheContactGroupOverAndShowsHalfASecond() {
    Rig rig;
    ScheduleRecord record = rig.sim->Record(1);
    record.setContactOn(true);
    rig.sim->SetRecord(1, record);
    QVERIFY(rig.Connect());
    // The action byte starts at 0x01 | 0x04 = 0x05. Choosing the pulse clears the contact-on bit
    // and puts a length of 1 into the bits from 4 up, giving 0x11; one step of the length is 0.5
    // s.
    rig.Click(1, "contactPulseBox");
    QVERIFY(WaitForWrites(rig, 1));
    const Write write = Writes(*rig.sim).at(0);
    QCOMPARE((std::tuple{write.offset, write.count}), (std::tuple{5, 1}));
    QCOMPARE(write.bytes, std::vector<uint8_t>{0x01 | (1 << 4)});
    QVERIFY(!rig.Control<QCheckBox>(1, "contactOnBox")->isChecked());
    auto* pulse = rig.Control<NumberSpinBox>(1, "pulseLength");
    QVERIFY(pulse->isEnabled());
    QCOMPARE(pulse->text(), QStringLiteral("0.5"));

    // Its length is a delayed write of the same byte.
    rig.ClickUpArrow(pulse);
    QCOMPARE(pulse->text(), QStringLiteral("1.0"));
    QVERIFY(WaitForWrites(rig, 2));
    QCOMPARE(Writes(*rig.sim).back().bytes, std::vector<uint8_t>{0x01 | (2 << 4)});
  }

  void quickArrowClicksOnTheReplyTimeWriteOnceHalfASecondAfterTheLast() {
    Rig rig;
    ScheduleRecord record = rig.sim->Record(1);
    record.bytes[kOffsetSendControl] = 0;
    rig.sim->SetRecord(1, record);
    QVERIFY(rig.Connect());
    auto* reply = rig.Control<NumberSpinBox>(1, "replyTime");
    QCOMPARE(reply->text(), QStringLiteral("0.0"));
    for (int i = 0; i < 3; ++i) rig.ClickUpArrow(reply);
    // Taken after the last click has returned, so the measured delay can come out slightly below
    // the half second; the lower limit of 450 ms leaves room for that, the upper one of 1500 ms
    // for a slow machine.
    const Clock::time_point lastClick = Clock::now();
    QCOMPARE(reply->text(), QStringLiteral("0.3"));
    QVERIFY(rig.Panel(1)->TimerActive(EntryPanel::kReplyWriteTimer));
    QVERIFY(WaitForWrites(rig, 1));
    // Leaves time for further writes, as would arrive if each click kept a timer of its own
    // instead of restarting the shared one.
    QTest::qWait(300);
    const std::vector<Write> writes = Writes(*rig.sim);
    QCOMPARE(writes.size(), size_t{1});
    QCOMPARE((std::tuple{writes[0].offset, writes[0].count}), (std::tuple{8, 1}));
    QCOMPARE(writes[0].bytes, std::vector<uint8_t>{3});
    const auto after =
        std::chrono::duration_cast<std::chrono::milliseconds>(writes[0].time - lastClick);
    QVERIFY2(after.count() >= 450 && after.count() < 1500,
             qPrintable(QString::number(after.count())));
    QVERIFY(!rig.Panel(1)->TimerActive(EntryPanel::kReplyWriteTimer));
  }

  void theSendCountSharesItsByteWithTheReplyTime() {
    Rig rig;
    QVERIFY(rig.Connect());
    auto* count = rig.Control<CountSpinBox>(1, "sendCount");
    count->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(count, Qt::Key_Up);
    QCOMPARE(count->value(), 4);
    QVERIFY(WaitForWrites(rig, 1));
    const Write write = Writes(*rig.sim).at(0);
    QCOMPARE((std::tuple{write.offset, write.count}), (std::tuple{8, 1}));
    // The top two bits hold the count less one, the lower six the reply time in tenths: 4 sendings
    // give 3 << 6 = 0xC0, and 1.0 s gives 10, so the byte is 0xCA.
    QCOMPARE(write.bytes, std::vector<uint8_t>{(3 << 6) | 10});  // 1.0 s kept
  }

  void theTimeIsWrittenWithTheWeekdaysAfterItsLastChange() {
    Rig rig;
    QVERIFY(rig.Connect());
    auto* picker = rig.Control<TimeOfDayEdit>(1, "timePicker");  // 01:07:00
    picker->setFocus();
    picker->setCurrentSection(QDateTimeEdit::HourSection);
    QTest::keyClick(picker, Qt::Key_Up);
    QTest::keyClick(picker, Qt::Key_Up);
    QVERIFY(WaitForWrites(rig, 1));
    const Write write = Writes(*rig.sim).at(0);
    QCOMPARE((std::tuple{write.offset, write.count}), (std::tuple{0, 4}));
    // Weekday mask, hour, minute, second: two steps up from 01:07:00 make the hour 3. The two key
    // presses arrive as one write, because the write waits for the last change, and the mask goes
    // along unchanged.
    QCOMPARE(write.bytes, (std::vector<uint8_t>{0x3E, 3, 7, 0}));
  }

  void theSendStringIsCommittedOnLeavingItAndOnlyWhenChanged() {
    Rig rig;
    QVERIFY(rig.Connect());
    // The commit depends on the edit losing the focus, and focus events need an active window.
    QVERIFY(QTest::qWaitForWindowActive(&rig.window));
    QLineEdit* edit = rig.Control<QLineEdit>(1, "payloadEdit");
    edit->setFocus();
    edit->selectAll();
    QStringList tokens;
    // Sixty bytes are ten more than a payload can hold, so 50 are kept and the unit is 51 with the
    // length byte.
    for (int i = 0; i < 60; ++i) tokens << QStringLiteral("41");
    QTest::keyClicks(edit, tokens.join(QLatin1Char(' ')));
    QTest::keyClick(edit, Qt::Key_Tab);  // leaves the edit
    QVERIFY(WaitForWrites(rig, 1));
    const Write write = Writes(*rig.sim).at(0);
    QCOMPARE((std::tuple{write.offset, write.count}), (std::tuple{13, 51}));
    QCOMPARE(write.bytes.front(), uint8_t{50});
    QCOMPARE(rig.Local(1).payloadLength(), uint8_t{50});

    // In and out again without a change: nothing.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    // Typing the same bytes differently: still nothing to write.
    edit->setFocus();
    edit->selectAll();
    // The 42 is the sixty-first token and falls beyond the 50 bytes that are kept, so the payload
    // is equal to the stored one although the text is longer.
    QTest::keyClicks(edit, tokens.join(QLatin1Char(' ')).toLower() + QStringLiteral(" 42"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::qWait(300);
    QCOMPARE(Writes(*rig.sim).size(), size_t{1});
    // Enter inside the panel neither commits nor changes anything.
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral(" 43"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::qWait(300);
    QCOMPARE(Writes(*rig.sim).size(), size_t{1});
    QVERIFY(edit->text().endsWith(QStringLiteral(" 43")));
    QVERIFY(rig.Panel(1)->isVisible());

    // Emptied, it writes the length byte alone.
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(WaitForWrites(rig, 2));
    // A length of 0 makes the unit one byte long; the 50 old payload bytes after it are not sent.
    QCOMPARE(Writes(*rig.sim).back().bytes, std::vector<uint8_t>{0});
  }

  void theTextModeBoxRendersTheSendStringAgain() {
    Rig rig;
    ScheduleRecord record = rig.sim->Record(1);
    record.setTextMode(false);
    const uint8_t bytes[] = {0x41, 0x42, 0x20, 0x0D};
    record.setPayload(bytes);
    rig.sim->SetRecord(1, record);
    QVERIFY(rig.Connect());
    QLineEdit* edit = rig.Control<QLineEdit>(1, "payloadEdit");
    QCOMPARE(edit->text(), QStringLiteral("41 42 20 0D"));
    rig.Click(1, "textModeBox");
    // The edit's text changes with each click although the bytes do not; were the new text taken
    // for an edit, payload writes would join the two of the line format.
    QCOMPARE(edit->text(), QStringLiteral("A B SP 0D"));
    rig.Click(1, "textModeBox");
    QCOMPARE(edit->text(), QStringLiteral("41 42 20 0D"));
    QVERIFY(WaitForWrites(rig, 2));
    const std::vector<Write> writes = Writes(*rig.sim);
    QCOMPARE(writes.size(), size_t{2});  // the line format twice, the payload never
    QCOMPARE((std::tuple{writes[0].offset, writes[0].bytes}),
             (std::tuple{7, std::vector<uint8_t>{0x80}}));
    QCOMPARE((std::tuple{writes[1].offset, writes[1].bytes}),
             (std::tuple{7, std::vector<uint8_t>{0x00}}));
  }

  void theSendTestButtonRunsTheEntry() {
    Rig rig;
    QVERIFY(rig.Connect());
    rig.Click(3, "sendTestButton");
    QVERIFY(WaitForCommands(rig, frames::kCmdRunEntry, 1));
    // The log has both directions, so frames from the controller are skipped. The size is checked
    // before the command at index 3 and the entry number at index 4 are read; the wait above made
    // sure that at least one such frame exists.
    for (const sim::LoggedFrame& frame : rig.sim->Log())
      if (!frame.fromController && frame.bytes.size() > 4 && frame.bytes[3] == frames::kCmdRunEntry)
        QCOMPARE(frame.bytes[4], uint8_t{3});
  }

  // An erased entry reads 255 everywhere: it is shown as far as it can be,
  // nothing of it changes by being shown or visited, and it can be edited.
  void anErasedEntryIsShownWithoutAWriteAndStaysUsable() {
    Rig rig;
    rig.sim->SetRecord(2, Erased());
    QVERIFY(rig.Connect());
    QVERIFY(QTest::qWaitForWindowActive(&rig.window));
    EntryPanel* panel = rig.Panel(2);
    QVERIFY(panel->ready());
    auto* picker = rig.Control<TimeOfDayEdit>(2, "timePicker");
    // 255 is no hour, minute or second, so the picker shows its text for no time; likewise a
    // length of 255 exceeds 50 and shows as an empty send string.
    QCOMPARE(picker->text(), QString::fromLatin1(TimeOfDayEdit::kNoTimeText));
    QVERIFY(rig.Control<QLineEdit>(2, "payloadEdit")->text().isEmpty());
    QCOMPARE(rig.Control<QComboBox>(2, "baudList")->currentIndex(), -1);
    QCOMPARE(rig.Control<QComboBox>(2, "parityList")->currentIndex(), -1);
    // Two set bits are index 3, which is 1.5 stop bits but no parity choice, so one list shows a
    // value while the other is at -1.
    QCOMPARE(rig.Control<QComboBox>(2, "stopBitsList")->currentText(), QStringLiteral("1.5"));
    QVERIFY(rig.Control<QCheckBox>(2, "sensorOnBox")->isChecked());
    // With all bits set the reply time is 63 tenths, the pulse length 7 steps of 0.5 s and the
    // count 3 + 1 = 4.
    QCOMPARE(rig.Control<NumberSpinBox>(2, "replyTime")->text(), QStringLiteral("6.3"));
    QCOMPARE(rig.Control<NumberSpinBox>(2, "pulseLength")->text(), QStringLiteral("3.5"));
    QCOMPARE(rig.Control<CountSpinBox>(2, "sendCount")->value(), 4);

    // Visiting every control by the keyboard and refreshing change nothing.
    rig.Control<QWidget>(2, "sensorOnBox")->setFocus();
    // Forty Tabs exceed the 26 controls of a panel, and the key goes to whichever widget has the
    // focus at that moment. Leaving the time picker or the send string must not commit the empty
    // display over the 0xFF bytes.
    for (int i = 0; i < 40; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    rig.pages[0]->Refresh();
    QTest::qWait(700);
    QCOMPARE(Writes(*rig.sim).size(), size_t{0});
    const ScheduleRecord erased = Erased();
    QVERIFY(std::equal(std::begin(rig.Local(2).bytes), std::end(rig.Local(2).bytes),
                       std::begin(erased.bytes)));

    // A send string typed into it is written with its length.
    QLineEdit* edit = rig.Control<QLineEdit>(2, "payloadEdit");
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("A B"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(WaitForWrites(rig, 1));
    // The text-mode bit is set in 0xFF, so A and B are read as characters. The write holds the new
    // length and two bytes; the rest of the area is not part of it.
    QCOMPARE(Writes(*rig.sim).at(0).bytes, (std::vector<uint8_t>{2, 0x41, 0x42}));
  }

  // Edits made just before the user disconnects still arrive: the send
  // string being typed and the delayed writes waiting for their half second.
  void theUsersDisconnectWritesThePendingEditsFirst() {
    Rig rig;
    QVERIFY(rig.Connect());
    QVERIFY(QTest::qWaitForWindowActive(&rig.window));
    rig.ClickUpArrow(rig.Control<NumberSpinBox>(1, "replyTime"));
    QVERIFY(rig.Panel(1)->TimerActive(EntryPanel::kReplyWriteTimer));
    QLineEdit* edit = rig.Control<QLineEdit>(2, "payloadEdit");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("01 02"));
    // The focus is still in the send string, so leaving it has not committed the two bytes;
    // Disconnect() returns when the session is idle, and by then both edits must be in the
    // simulator.
    QVERIFY(rig.Disconnect());
    QVERIFY(!rig.Panel(1)->TimerActive(EntryPanel::kReplyWriteTimer));
    QCOMPARE(rig.sim->Record(1).replyTenths(), uint8_t{11});
    QCOMPARE(rig.sim->Record(2).payloadLength(), uint8_t{2});
    QVERIFY(rig.Control<NumberSpinBox>(1, "replyTime")->text().isEmpty());
  }

  // No edit is lost unseen: a write the controller does not answer ends the
  // connection, and the panels show it.
  void anUnansweredWriteEndsTheConnection() {
    Rig rig;
    QVERIFY(rig.Connect());
    QSignalSpy ended(&rig.session, &ConnectionSession::disconnected);
    // The fault is set after connecting, since the search and the reading of the entries need
    // answers.
    sim::Faults faults;
    faults.silent = true;
    rig.sim->SetFaults(faults);
    rig.Click(1, "rs485Box");
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).value<ConnectionSession::EndReason>(),
             ConnectionSession::EndReason::kControllerLost);
    QVERIFY(!rig.Control<QWidget>(1, "rs485Box")->isEnabled());
  }

  // Found and driven the way a screen reader or a script does: through the
  // accessibility tree, by the fixed description.
  void everyControlIsReachableThroughAccessibility() {
    Rig rig({1});
    QVERIFY(rig.Connect());
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&rig.window);
    QVERIFY(root);
    // Keyed by description, with a later node replacing an earlier one of the same description.
    // The interfaces belong to Qt's accessibility cache and must not be deleted here.
    std::map<QString, QAccessibleInterface*> byDescription;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      const QString description = node->text(QAccessible::Description);
      if (!description.isEmpty()) byDescription[description] = node;
      for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(root);
    static const char* kHandles[] = {
        "sunday",     "monday",     "tuesday",     "wednesday",        "thursday",     "friday",
        "saturday",   "sensor on",  "sensor off",  "at time while on", "time",         "rs232",
        "rs485",      "contact on", "contact off", "contact trigger",  "pulse length", "text mode",
        "payload",    "send count", "baud rate",   "data bits",        "stop bits",    "parity",
        "reply time", "send test"};
    for (int entry = 5; entry <= 8; ++entry) {
      for (const char* handle : kHandles) {
        const QString description = QStringLiteral("entry %1 %2")
                                        .arg(entry, 2, 10, QLatin1Char('0'))
                                        .arg(QLatin1String(handle));
        QVERIFY2(byDescription.count(description), qPrintable(description));
      }
    }
    QVERIFY(byDescription.count(QStringLiteral("page 2 header")));
    QAccessibleInterface* monday = byDescription.at(QStringLiteral("entry 05 monday"));
    QCOMPARE(
        monday->text(QAccessible::Name),
        QStringLiteral("#05 ") + QString::fromStdString(GetLangText("IDC_SUBSCH_CHECK_WDAY2")));
    QVERIFY(monday->state().checkable && monday->state().checked);
    QCOMPARE(byDescription.at(QStringLiteral("entry 06 reply time"))->text(QAccessible::Value),
             QStringLiteral("1.0"));
    QCOMPARE(byDescription.at(QStringLiteral("entry 06 payload"))->text(QAccessible::Value),
             QStringLiteral("E N T R Y SP 0 6"));

    monday->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(WaitForWrites(rig, 1));
    const Write write = Writes(*rig.sim).at(0);
    QCOMPARE((std::tuple{write.entry, write.offset}), (std::tuple{5, 0}));
    QCOMPARE(write.bytes, std::vector<uint8_t>{0x3C});
  }

  // A screen reader or a voice-control tool changes a control through the
  // accessibility interfaces, not by clicks or keys: each such change is
  // the user's, and is written as the same change made by hand would be.
  void changesMadeThroughAccessibilityAreWritten() {
    enum class Through { kValue, kReplaceText, kSetText, kOwnCall };
    // One change: `handle` names the control, `through` the interface that carries `value`, and
    // `apply` makes the same edit on a record, from which `change` selects the bytes to expect.
    struct Row {
      const char* handle;
      Through through;
      QVariant value;
      RecordChange change;
      std::function<void(ScheduleRecord&)> apply;
    };
    const std::vector<Row> rows = {
        {"send count", Through::kValue, 3, RecordChange::kSendControl,
         [](ScheduleRecord& r) { r.setSendCount(3); }},
        {"reply time", Through::kValue, 2.5, RecordChange::kSendControl,
         [](ScheduleRecord& r) { r.setReplyTenths(25); }},
        // The spin boxes' edits are read-only to keys, not to this.
        {"reply time", Through::kReplaceText, QStringLiteral("4.2"), RecordChange::kSendControl,
         [](ScheduleRecord& r) { r.setReplyTenths(42); }},
        {"time", Through::kValue, QTime(5, 6, 7), RecordChange::kTimeOfDay,
         [](ScheduleRecord& r) {
           r.setTimeOfDay(TimeOfDay{5, 6, 7});
         }},
        {"time", Through::kReplaceText, QStringLiteral("05 : 06 : 07"), RecordChange::kTimeOfDay,
         [](ScheduleRecord& r) {
           r.setTimeOfDay(TimeOfDay{5, 6, 7});
         }},
        {"payload", Through::kSetText, QStringLiteral("A B"), RecordChange::kPayload,
         [](ScheduleRecord& r) {
           r.setPayload(std::vector<uint8_t>{0x41, 0x42});
         }},
        {"payload", Through::kReplaceText, QStringLiteral("C"), RecordChange::kPayload,
         [](ScheduleRecord& r) { r.setPayload(std::vector<uint8_t>{0x43}); }},
        // An automation tool sets a list's choice as the program would.
        {"data bits", Through::kOwnCall, 1, RecordChange::kLineFormat,
         [](ScheduleRecord& r) { r.setDataBitsIndex(1); }},
    };
    for (const Row& row : rows) {
      const QString name = QStringLiteral("entry 05 ") + QLatin1String(row.handle);
      const QString trace = name + QStringLiteral(" through ") + QString::number(int(row.through));
      Rig rig({1});
      QVERIFY(rig.Connect());
      QVERIFY(QTest::qWaitForWindowActive(&rig.window));
      QWidget* control = nullptr;
      for (QWidget* widget : rig.Panel(5)->findChildren<QWidget*>())
        if (widget->accessibleDescription() == name) control = widget;
      QVERIFY2(control, qPrintable(name));
      QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
      // The control has the focus while it is changed, so that moving the focus away afterwards
      // commits the edits that wait for that, such as the send string.
      control->setFocus();
      switch (row.through) {
        case Through::kValue:
          QVERIFY2(node->valueInterface(), qPrintable(name));
          node->valueInterface()->setCurrentValue(row.value);
          break;
        case Through::kReplaceText: {
          QAccessibleEditableTextInterface* text = node->editableTextInterface();
          QVERIFY2(text, qPrintable(trace));
          text->replaceText(0, node->textInterface()->characterCount(), row.value.toString());
          break;
        }
        case Through::kSetText: node->setText(QAccessible::Value, row.value.toString()); break;
        case Through::kOwnCall:
          qobject_cast<QComboBox*>(control)->setCurrentIndex(row.value.toInt());
          break;
      }
      // Then the focus moves on, as a screen reader's user would.
      rig.Control<QCheckBox>(5, "rs232Box")->setFocus();
      QVERIFY2(WaitForWrites(rig, 1), qPrintable(trace));
      // Starts from the stored record, so bytes outside the edit agree by construction. If the
      // write was right, apply() changes nothing more; if it was wrong, the bytes compared below
      // differ.
      ScheduleRecord expected = rig.sim->Record(5);
      row.apply(expected);
      // Worked out after apply(), because the payload's unit depends on its length: "A B" gives 3
      // bytes from offset 13, "C" gives 2.
      const WriteUnit unit = WriteUnitFor(row.change, expected);
      const Write write = Writes(*rig.sim).at(0);
      QCOMPARE((std::tuple{write.entry, write.offset}), (std::tuple{5, int{unit.offset}}));
      QCOMPARE(write.bytes, WriteUnitBytes(expected, unit));
      QCOMPARE(Writes(*rig.sim).size(), size_t{1});
    }
  }

  // Every edit arrived: after a series of edits of every kind, what the
  // simulator stores is what the panels show after a reconnect.
  void editsOfEveryKindAreWhatAReconnectShows() {
    Rig rig({0, 9});
    QVERIFY(rig.Connect());
    QVERIFY(QTest::qWaitForWindowActive(&rig.window));
    rig.Click(1, "sensorOnBox");
    rig.Click(2, "sundayBox");
    rig.Click(3, "contactPulseBox");
    // The pulse box wrote 0.5 s at once; this step to 1.0 s follows later as a second write of the
    // same byte.
    rig.ClickUpArrow(rig.Control<NumberSpinBox>(3, "pulseLength"));
    rig.ClickUpArrow(rig.Control<NumberSpinBox>(38, "replyTime"));
    rig.Control<CountSpinBox>(39, "sendCount")->setFocus();
    QTest::keyClick(rig.Control<CountSpinBox>(39, "sendCount"), Qt::Key_Up);
    rig.Click(40, "textModeBox");
    QLineEdit* edit = rig.Control<QLineEdit>(37, "payloadEdit");
    edit->setFocus();
    edit->selectAll();
    // CS stands for a byte worked out from the others. 59 + 01 + 22 + 01 is 7D in hex, the
    // character }, which is what the reconnect shows in its place.
    QTest::keyClicks(edit, QStringLiteral("F1 59 01 22 01 CS F2"));
    QTest::keyClick(edit, Qt::Key_Tab);
    auto* picker = rig.Control<TimeOfDayEdit>(4, "timePicker");
    picker->setFocus();
    picker->setCurrentSection(QDateTimeEdit::MinuteSection);
    QTest::keyClick(picker, Qt::Key_Down);
    // 1 trigger + 1 weekday + 2 action + 1 reply + 1 count + 1 format + 1 payload + 1 time
    QVERIFY(WaitForWrites(rig, 9));
    QTRY_COMPARE(rig.sim->CountReceived(frames::kCmdWriteEntry), size_t{9});
    QTest::qWait(200);  // the last reply

    QVERIFY(rig.Disconnect());
    QVERIFY(rig.Connect());
    // Covers also the entries that neither page shows. The copy was read anew on connecting, so
    // equality means the reading is complete, not that the edits were kept; the checks after the
    // loop show that.
    for (int entry = 1; entry <= kScheduleCount; ++entry) {
      const ScheduleRecord stored = rig.sim->Record(entry);
      QVERIFY2(std::equal(std::begin(stored.bytes), std::end(stored.bytes),
                          std::begin(rig.Local(entry).bytes)),
               qPrintable(QString::number(entry)));
    }
    QVERIFY(rig.Control<QCheckBox>(1, "sensorOnBox")->isChecked());
    QVERIFY(rig.Control<QCheckBox>(2, "sundayBox")->isChecked());
    QCOMPARE(rig.Control<NumberSpinBox>(3, "pulseLength")->text(), QStringLiteral("1.0"));
    QCOMPARE(rig.Control<TimeOfDayEdit>(4, "timePicker")->time(), QTime(4, 27, 0));
    QCOMPARE(rig.Control<QLineEdit>(37, "payloadEdit")->text(),
             QStringLiteral("F1 Y 01 \" 01 } F2"));
    QCOMPARE(rig.Control<NumberSpinBox>(38, "replyTime")->text(), QStringLiteral("1.1"));
    QCOMPARE(rig.Control<CountSpinBox>(39, "sendCount")->text(), QStringLiteral("2"));
    // The edits a disconnect emptied show their values again.
    QCOMPARE(rig.Control<CountSpinBox>(1, "sendCount")->text(), QStringLiteral("1"));
    QCOMPARE(rig.Control<NumberSpinBox>(1, "replyTime")->text(), QStringLiteral("1.0"));
    QCOMPARE(rig.Control<NumberSpinBox>(1, "pulseLength")->text(), QStringLiteral("0.0"));
    QVERIFY(!rig.Control<QCheckBox>(40, "textModeBox")->isChecked());
    // With text mode off the untouched payload "ENTRY 40" reads as hex, its space as 20.
    QCOMPARE(rig.Control<QLineEdit>(40, "payloadEdit")->text(),
             QStringLiteral("45 4E 54 52 59 20 34 30"));
  }
};

// Makes the QApplication and runs the private slots, except those ending in _data, which supply
// rows. The moc include follows because Q_OBJECT is used in a .cpp file.
QTEST_MAIN(SchedulePanelTest)
#include "schedule_panel_test.moc"
