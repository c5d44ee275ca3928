// SPDX-License-Identifier: MIT
// Backup mode through the real program, against simulated controllers on
// pseudo-terminals, with no display in the environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/wait.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "controller_sim.h"
#include "entry_writes.h"
#include "frames.h"
#include "intel_hex.h"
#include "loop_thread.h"
#include "record_writes.h"
#include "run_program.h"
#include "settings_image.h"

namespace {

// Exit statuses the tests compare with the program's own; 0 is success. The usage text also lists
// them, and the help test looks for the line of status 6, so renumbering one means changing both.
constexpr int kExitPortFailed = 3;
constexpr int kExitNoController = 4;
constexpr int kExitBadFile = 5;
constexpr int kExitWriteNotAcknowledged = 6;
constexpr int kExitBothGiven = 7;

// For tests that need only the exit status and the text in `errors`; RunPrinting below is the one
// that captures standard output.
ProgramOutcome RunSchedutil(const std::vector<std::string>& args) {
  return RunProgram(SCHEDUTIL_EXE, args);
}

// The program's standard output and exit status, for the step lines.
struct Printed {
  // Stays -1 when the program could not be started, so a failed start never passes for exit status
  // 0.
  int status = -1;
  std::string text;
};

// Runs through the shell, which joins each argument in single quotes; an argument that itself
// holds a single quote would break the command. Both display variables are unset for the child
// alone. Standard error is not captured here and goes where the test's own goes.
Printed RunPrinting(const std::vector<std::string>& args) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" SCHEDUTIL_EXE "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  Printed printed;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return printed;
  char chunk[512];
  // Reads to end of file before pclose, so the child can neither block on a full pipe nor lose its
  // reader halfway through its output.
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) printed.text.append(chunk, n);
  const int status = pclose(pipe);
  // pclose returns a wait status, not the exit code, so the code has to be unpacked; an end that
  // was no normal exit becomes -1.
  printed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return printed;
}

// The search resumes one character after each hit, not after the whole match, so overlapping
// matches count too: "aa" occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using Write = EntryWrite;

// The list grows as long as the simulator lives. A test that imports more than once has to
// remember the earlier size and look only at what came after it.
std::vector<Write> Writes(const sim::ControllerSim& controller) { return EntryWrites(controller); }

// Entries are numbered from 1 and the table from 0: entry 17 is table[16]. The result is a
// snapshot, so one taken before an import still shows the old records afterwards.
ScheduleTable Store(const sim::ControllerSim& controller) {
  ScheduleTable table;
  for (int k = 1; k <= kScheduleCount; ++k) table[k - 1] = controller.Record(k);
  return table;
}

// Compares the settings images, the same form an export is made from, so a difference in bits that
// no control shows counts as well.
bool SameRecords(const ScheduleTable& a, const ScheduleTable& b) {
  return SettingsImageOf(a) == SettingsImageOf(b);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode keeps the "\r\n" of the records as given. The temporary stream is closed at the end
// of the statement, so the text is in the file before the program starts.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// COM3 holds the records to copy; COM4 is the second controller, whose
// entries 3, 17 and 30 differ from them in one field each.
class BackupMode : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    source = sim::ControllerSim::Start(dir.path(), 3, sim::Options{}, &error);
    ASSERT_TRUE(source) << error;
    target = sim::ControllerSim::Start(dir.path(), 4, sim::Options{}, &error);
    ASSERT_TRUE(target) << error;
    for (int k = 1; k <= kScheduleCount; ++k) {
      ScheduleRecord record = source->Record(k);
      // Gives indexes 0 to 4, so the 7 set below for entry 17 differs for certain: 17 % 5 is 2,
      // which the import later prints as 28800 → 2400.
      record.setBaudIndex(static_cast<uint8_t>(k % 5));
      // Stored in the source before the changes below, which therefore reach the target alone.
      source->SetRecord(k, record);
      if (k == 3) record.setHour(static_cast<uint8_t>((record.hour() + 1) % 24));
      if (k == 17) record.setBaudIndex(7);
      // Flipping bits always makes a difference, whatever the default is. Here 0x3E (Mon to Fri) ^
      // 0x15 gives 0x2B: Sun, Mon, Wed, Fri.
      if (k == 30) record.setWeekdays(static_cast<uint8_t>(record.weekdays() ^ 0x15));
      target->SetRecord(k, record);
    }
  }
  std::string File(const char* name) const { return dir.path() + "/" + name; }

  // Declared before the simulators: members are destroyed in reverse order, so both controllers
  // are gone before the folder their ports live in.
  TempPortDir dir;
  std::unique_ptr<sim::ControllerSim> source;
  std::unique_ptr<sim::ControllerSim> target;
};

TEST_F(BackupMode, ExportWritesTheControllersEntriesAsIntelHex) {
  const std::string file = File("export.hex");
  const ProgramOutcome outcome = RunSchedutil({"port=3", "export=" + file, "/debug"});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(FileText(file), WriteIntelHex(SettingsImageOf(Store(*source))));
  EXPECT_TRUE(Writes(*source).empty());
  // The trace shows the identification and every read, sent and answered,
  // and the status and the clock, which the window reads with them.
  EXPECT_EQ(Occurrences(outcome.errors, "CDURNOComm::TxD [0x20]"), 1u) << outcome.errors;
  // One read for each of the 40 entries; a repeated read would raise the count and fail here.
  EXPECT_EQ(Occurrences(outcome.errors, "CDURNOComm::TxD [0x2A]"), 40u);
  // 1 identification + 40 entries + status + clock = 43 answers.
  EXPECT_EQ(Occurrences(outcome.errors, "CDURNOFunc::RxD"), 43u);
}

TEST_F(BackupMode, ImportWritesOnlyTheChangedUnitsAndAgainNothing) {
  const std::string file = File("copy.hex");
  ASSERT_EQ(RunSchedutil({"port=3", "export=" + file}).status, 0);
  const ScheduleTable wanted = Store(*source);
  // Must be taken before the import, which overwrites these records; the expected writes are
  // worked out from it.
  const ScheduleTable before = Store(*target);
  ASSERT_FALSE(SameRecords(wanted, before));

  const Printed imported = RunPrinting({"port=4", "import=" + file});
  ASSERT_EQ(imported.status, 0);
  EXPECT_TRUE(SameRecords(Store(*target), wanted));
  std::vector<Write> expected;
  // Entries in ascending order, and within an entry the units in the order WritesToMatch gives
  // them. The comparison below therefore checks the order of the writes and not only their
  // content.
  for (int k = 1; k <= kScheduleCount; ++k)
    for (const RecordWrite& w : WritesToMatch(before[k - 1], wanted[k - 1]))
      expected.push_back({k, w.unit.offset, w.unit.count, WriteUnitBytes(wanted[k - 1], w.unit)});
  const std::vector<Write> writes = Writes(*target);
  EXPECT_EQ(writes, expected);
  std::vector<int> entries;
  // Drops only consecutive repeats, so an import that came back to an entry after leaving it would
  // show that entry twice and fail.
  for (const Write& w : writes)
    if (entries.empty() || entries.back() != w.entry) entries.push_back(w.entry);
  EXPECT_EQ(entries, (std::vector<int>{3, 17, 30}));
  // Each change in words before the writes, as the window lists them.
  EXPECT_EQ(imported.text,
            "read 40 entries\n"
            "#03 time 04:21:00 \u2192 03:21:00\n"
            "#17 baud 28800 \u2192 2400\n"
            "#30 weekdays Sun Mon Wed Fri \u2192 Mon Tue Wed Thu Fri\n"
            "wrote " +
                std::to_string(writes.size()) + " units to 3 entries\n");

  const Printed again = RunPrinting({"port=4", "import=" + file});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.text, "read 40 entries\nnothing to write\n");
  // The total is unchanged, so the second import sent no write at all, whatever it printed.
  EXPECT_EQ(Writes(*target).size(), writes.size());
}

ScheduleRecord Erased() {
  ScheduleRecord record;
  std::fill(std::begin(record.bytes), std::end(record.bytes), uint8_t{0xFF});
  return record;
}

// Every write the import makes is printed first, in words where the words
// show the change and in the unit's bytes where they cannot; nothing is
// written that was not printed.
TEST_F(BackupMode, ImportPrintsALineForEveryWriteBeforeItWrites) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* name;
    void (*controller)(ScheduleTable&);  // what the controller holds, from the defaults
    void (*file)(ScheduleTable&);        // what the file holds, from the controller's
    std::vector<std::string> lines;
    std::vector<Write> writes;
  };
  // Each case starts from what the target holds after the cases before it, not from a fresh
  // controller. They do not disturb one another because they touch different entries: 5, then 9,
  // then 12 and 20.
  const Case cases[] = {
      {"an erased entry given an hour of 24, the only change",
       [](ScheduleTable& t) { t[4] = Erased(); },
       [](ScheduleTable& t) {
         // t[4] is entry 5. The time is written as one unit of four bytes from offset 0, so the
         // untouched weekday byte 0xFF goes along: FF, then 24 = 0x18, 00, 00.
         t[4].setHour(24);
         t[4].setMinute(0);
         t[4].setSecond(0);
       },
       {"#05 time FF FF FF FF \u2192 FF 18 00 00"},
       {{5, 0, 4, Bytes{0xFF, 0x18, 0x00, 0x00}}}},
      {"bits no control shows",
       [](ScheduleTable&) {},
       [](ScheduleTable& t) {
         // Each byte is a unit of its own, hence four lines and four writes: 3E | 80 = BE, 04 | 08
         // = 0C, 01 | 80 = 81, 80 | 60 = E0. With the time unchanged, the weekdays go out as one
         // byte instead of the four-byte unit of the case above.
         t[8].bytes[kOffsetWeekdays] |= 0x80;
         t[8].bytes[kOffsetTrigger] |= 0x08;
         t[8].bytes[kOffsetAction] |= 0x80;
         t[8].bytes[kOffsetLineFormat] |= 0x60;
       },
       {"#09 weekdays 3E \u2192 BE", "#09 start 04 \u2192 0C", "#09 action 01 \u2192 81",
        "#09 line 80 \u2192 E0"},
       {{9, 0, 1, Bytes{0xBE}},
        {9, 4, 1, Bytes{0x0C}},
        {9, 5, 1, Bytes{0x81}},
        {9, 7, 1, Bytes{0xE0}}}},
      {"words, and a send string erased",
       [](ScheduleTable&) {},
       [](ScheduleTable& t) {
         t[11].setOnSensorOn(true);
         // From the length byte at offset 13 to the end of the 64-byte record: 51 bytes, the
         // length and the 50 bytes of string behind it, written as one unit.
         std::fill(t[19].bytes + kOffsetPayloadLength, t[19].bytes + kScheduleRecordSize,
                   uint8_t{0xFF});
       },
       {"#12 start Run at set time while on \u2192 Run when on",
        "#20 send string \"ENTRY 20\" \u2192 erased"},
       {{12, 4, 1, Bytes{0x01}}, {20, 13, 51, Bytes(51, 0xFF)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleTable held = Store(*target);
    c.controller(held);
    for (int k = 1; k <= kScheduleCount; ++k) target->SetRecord(k, held[k - 1]);
    ScheduleTable wanted = held;
    c.file(wanted);
    const std::string file = File("case.hex");
    WriteText(file, WriteIntelHex(SettingsImageOf(wanted)));
    // Taken after the records are set and before the program runs, so that only this import's
    // writes are compared below.
    const size_t writesBefore = Writes(*target).size();

    const Printed imported = RunPrinting({"port=4", "import=" + file});
    EXPECT_EQ(imported.status, 0);
    std::string expected = "read 40 entries\n";
    for (const std::string& line : c.lines) expected += line + "\n";
    // A set, because several units may belong to one entry: the second case gives "wrote 4 units
    // to 1 entries".
    std::set<int> entries;
    for (const Write& w : c.writes) entries.insert(w.entry);
    expected += "wrote " + std::to_string(c.writes.size()) + " units to " +
                std::to_string(entries.size()) + " entries\n";
    EXPECT_EQ(imported.text, expected);
    const std::vector<Write> all = Writes(*target);
    EXPECT_EQ(std::vector<Write>(all.begin() + static_cast<long>(writesBefore), all.end()),
              c.writes);
  }
}

TEST_F(BackupMode, ABadFileIsRefusedWithItsLineBeforeAnythingIsSent) {
  const std::string end = ":00000001FF\r\n";
  // Apart from the first case, every record here has a right checksum, so the reader gets past
  // that check to the error meant. For one byte 41 at address 0: 01 + 41 = 42, and 100 - 42 = BE;
  // the first case has BF. The image is 40 x 64 = 2560 bytes, so address 0A00 is the first one
  // outside. Address 397 is 6 x 64 + 13, the length byte of entry 7.
  const struct {
    const char* name;
    std::string text;
    bool exists;
    std::string said;  // after the file's path
  } cases[] = {
      {"bad checksum", ":0100000041BF\r\n" + end, true,
       std::string(":1: ") + HexErrorText(HexError::kBadChecksum)},
      {"unknown record type", ":00000006FA\r\n" + end, true,
       std::string(":1: ") + HexErrorText(HexError::kUnknownType)},
      {"data past 2559", ":0100000041BE\r\n:010A000041B4\r\n" + end, true,
       std::string(":2: ") + HexErrorText(HexError::kOutsideImage)},
      {"overlapping data", ":0100000041BE\r\n:0100000041BE\r\n" + end, true,
       std::string(":2: ") + HexErrorText(HexError::kOverlap)},
      {"no end record", ":0100000041BE\r\n", true,
       std::string(": ") + HexErrorText(HexError::kNoEndRecord)},
      {"not a record", "hello\r\n" + end, true,
       std::string(":1: ") + HexErrorText(HexError::kNotARecord)},
      // Entry 7's send-string length byte (address 397) set to 200: the
      // record holds 50 bytes, and no panel writes such a length.
      {"a send-string length of 200", ":0100000041BE\r\n:01018D00C8A9\r\n" + end, true,
       ":2: entry #07: a send-string length of 200, above 50"},
      {"larger than 1 MiB", std::string((1 << 20) + 1, '\n'), true, ": larger than 1 MiB"},
      {"missing", "", false, ": cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = File("bad.hex");
    // All cases share one path; without this the "missing" case would find the file of the case
    // before it.
    std::filesystem::remove(file);
    if (c.exists) WriteText(file, c.text);
    const ProgramOutcome outcome = RunSchedutil({"port=4", "import=" + file});
    EXPECT_EQ(outcome.status, kExitBadFile) << outcome.errors;
    EXPECT_NE(outcome.errors.find(file + c.said), std::string::npos) << outcome.errors;
    // The target collects bytes over all cases, so once one case has sent something, the later
    // ones fail here too.
    EXPECT_TRUE(target->BytesReceived().empty());
  }
}

// A FIFO or a folder is no settings file: refused at once, never read, so
// nothing waits for a writer that never comes.
TEST_F(BackupMode, AFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  const std::string fifo = File("pipe.hex");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& file : {fifo, dir.path()}) {
    SCOPED_TRACE(file);
    const ProgramOutcome outcome = RunSchedutil({"port=4", "import=" + file});
    EXPECT_EQ(outcome.status, kExitBadFile) << outcome.errors;
    EXPECT_NE(outcome.errors.find(file + ": cannot be read"), std::string::npos) << outcome.errors;
  }
  EXPECT_TRUE(target->BytesReceived().empty());
}

TEST_F(BackupMode, AFileNameCutToFitIsRefusedNotUsed) {
  // Cut to the length the system takes, it would name some other file.
  std::string name = dir.path();
  while (name.size() < PATH_MAX + 10) name += "/folder";
  // The name is 10 to 16 characters over PATH_MAX by now, and both directions have to refuse it.
  for (const char* key : {"import=", "export="}) {
    SCOPED_TRACE(key);
    const ProgramOutcome outcome = RunSchedutil({"port=4", key + name});
    EXPECT_EQ(outcome.status, kExitBadFile);
    // The status alone would prove little: a shortened name that cannot be opened could end as a
    // bad file as well. The message tells the two apart.
    EXPECT_NE(outcome.errors.find("the file name is too long"), std::string::npos)
        << outcome.errors;
  }
  EXPECT_TRUE(target->BytesReceived().empty());
}

TEST_F(BackupMode, AnExportThatCannotBeWrittenIsABadFile) {
  const std::string file = File("no-such-folder/export.hex");
  const ProgramOutcome outcome = RunSchedutil({"port=3", "export=" + file});
  // The same status covers a file that cannot be read for an import and one that cannot be written
  // for an export.
  EXPECT_EQ(outcome.status, kExitBadFile) << outcome.errors;
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(BackupMode, EachFailureBeforeTheFileHasItsOwnStatus) {
  const std::string file = File("any.hex");
  // A good file, since an import checks its file before it sends anything; with a bad one the
  // import cases would end with kExitBadFile and never reach the port.
  WriteText(file, WriteIntelHex(SettingsImageOf(Store(*source))));
  sim::Faults silent;
  silent.silent = true;
  target->SetFaults(silent);
  // Only ports 3 and 4 have a simulator, so port 9 has no device. The case with both arguments
  // uses the working port 3, so that its status can come only from the pair of arguments.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"export, no device", {"port=9", "export=" + File("out.hex")}, kExitPortFailed},
      {"import, no device", {"port=9", "import=" + file}, kExitPortFailed},
      {"export, silent controller", {"port=4", "export=" + File("out.hex")}, kExitNoController},
      {"import, silent controller", {"port=4", "import=" + file}, kExitNoController},
      {"both at once", {"port=3", "export=" + File("out.hex"), "import=" + file}, kExitBothGiven},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramOutcome outcome = RunSchedutil(c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    EXPECT_FALSE(std::filesystem::exists(File("out.hex")));
  }
  EXPECT_TRUE(Writes(*target).empty());
  EXPECT_TRUE(Writes(*source).empty());
}

TEST_F(BackupMode, AnUnacknowledgedWriteStopsTheImportAndNamesTheEntry) {
  const std::string file = File("copy.hex");
  WriteText(file, WriteIntelHex(SettingsImageOf(Store(*source))));
  // Answer 1 is the identification, 2-41 the reads, 42 and 43 the status
  // and the clock: the 45th answer is the one to the second write, entry
  // 17's. The import then reads back what it touched.
  sim::Faults dropping;
  // Answer 44, to entry 3's write, still goes out and 45 is dropped. The next one to be dropped
  // would be the 90th, so the two reads that follow are answered.
  dropping.dropEvery = 45;
  target->SetFaults(dropping);
  const ProgramOutcome outcome = RunSchedutil({"port=4", "import=" + file});
  EXPECT_EQ(outcome.status, kExitWriteNotAcknowledged) << outcome.errors;
  EXPECT_NE(outcome.errors.find("entry #17"), std::string::npos) << outcome.errors;
  const std::vector<Write> writes = Writes(*target);
  // The write to entry 17 arrived although its answer was dropped, so it is listed. Entry 30 is
  // missing because the import stopped there.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].entry, 3);
  EXPECT_EQ(writes[1].entry, 17);
  // 40 reads before the writes, then one each for entries 3 and 17 to see what they hold now.
  EXPECT_EQ(target->CountReceived(frames::kCmdReadEntry), 40u + 2u);
}

// A stray 'H' is no acknowledgement of another write: only the answer that
// ends the job of the write in flight counts (the 'H' carries nothing the
// program may rely on), so a write the controller never answered is reported
// as such even when strays came.
TEST_F(BackupMode, OnlyTheAcknowledgementOfTheWriteInFlightCounts) {
  const std::string file = File("copy.hex");
  WriteText(file, WriteIntelHex(SettingsImageOf(Store(*source))));
  const struct {
    const char* name;
    // Entries count from 1, so 0 matches none of them.
    int ignoredEntry;  // its write is neither applied nor answered; 0: none
    int status;
    const char* said;
  } cases[] = {
      {"strays, and every write answered", 0, 0, nullptr},
      {"strays, and the last write unanswered", 30, kExitWriteNotAcknowledged, "entry #30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same differing records.
    for (int k = 1; k <= kScheduleCount; ++k) {
      // The first case leaves the target equal to the source; without this reset the second would
      // find nothing to write and end with status 0.
      ScheduleRecord record = source->Record(k);
      if (k == 3) record.setHour(static_cast<uint8_t>((record.hour() + 1) % 24));
      if (k == 17) record.setBaudIndex(7);
      if (k == 30) record.setWeekdays(static_cast<uint8_t>(record.weekdays() ^ 0x15));
      target->SetRecord(k, record);
    }
    sim::Faults faults;
    // Entries 3 and 17 bring four answers for two writes. A program that took any 'H' as the
    // acknowledgement would have some to spare for entry 30 and report success.
    faults.strayWriteAnswer = true;
    faults.ignoreWritesTo = c.ignoredEntry;
    target->SetFaults(faults);
    const ProgramOutcome outcome = RunSchedutil({"port=4", "import=" + file});
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    if (c.said) {
      EXPECT_NE(outcome.errors.find(c.said), std::string::npos) << outcome.errors;
    }
    for (int k : {3, 17, 30}) {
      SCOPED_TRACE(k);
      // True for all three entries in the first case. In the second, entries 3 and 17 must match
      // the source and entry 30 must still differ from it.
      const bool written = k != c.ignoredEntry;
      const ScheduleRecord now = target->Record(k), wanted = source->Record(k);
      EXPECT_EQ(std::equal(now.bytes, now.bytes + kScheduleRecordSize, wanted.bytes), written);
    }
  }
}

// A plain TEST without the fixture: the help needs neither a controller nor a port.
TEST(BackupModeHelp, UsageListsBothForms) {
  const Printed help = RunPrinting({"--help"});
  EXPECT_EQ(help.status, 0);
  const std::string& text = help.text;
  EXPECT_NE(text.find("schedutil port=N export=FILE"), std::string::npos) << text;
  EXPECT_NE(text.find("schedutil port=N import=FILE"), std::string::npos) << text;
  EXPECT_NE(text.find("6   import=: a write was not acknowledged"), std::string::npos) << text;
}

}  // namespace
