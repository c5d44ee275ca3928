// SPDX-License-Identifier: MIT
// A full settings import at the line's real pace: the real main form on the
// offscreen platform imports a settings file in which all forty entries
// differ from the simulator's in every write unit, against the simulator
// paced at 9600 bit/s. Elapsed runs from the click on Import (the file chosen
// and the question answered through the form's hooks, inside the click) to
// the import's end as the form has handled it. Wire time is every byte that
// crossed the line meanwhile, both ways, at 10 bits a byte. Prints where the
// time between the writes goes, and last the ratio of elapsed to wire time.
// Figures only; it fails only when the import does not complete or the
// simulator does not end up holding the file's records.
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "controller_protocol.h"
#include "controller_sim.h"
#include "frames.h"
#include "loop_thread.h"
#include "main_form.h"
#include "record_writes.h"
#include "schedule_record.h"
#include "settings_image.h"
#include "settings_import.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCom = 1;
constexpr unsigned kLineRate = 9600;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double WireMs(size_t bytes) { return static_cast<double>(bytes) * 10.0 * 1000.0 / kLineRate; }

ScheduleRecord BlankRecord() {
  ScheduleRecord record;
  std::memset(record.bytes, 0, sizeof record.bytes);
  return record;
}

void SetText(ScheduleRecord& record, const std::string& text) {
  record.setPayload({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// What the simulator holds before the import: weekday mornings, time only,
// the RS-232 output at 9600 8N1, one send of a short string.
ScheduleRecord ControllerRecord(int entry) {
  ScheduleRecord record = BlankRecord();
  record.setWeekdays(0x3E);
  record.setTimeOfDay(MakeTimeOfDay(6, entry, 0));
  record.setRs232(true);
  record.setBaudIndex(4);
  record.setReplySeconds(0.5);
  record.setSendCount(1);
  char text[8];
  std::snprintf(text, sizeof text, "OLD%02d", entry);
  SetText(record, text);
  return record;
}

// What the file holds: every write unit differs from ControllerRecord's, and
// the send strings run from 10 to 20 bytes.
ScheduleRecord FileRecord(int entry) {
  ScheduleRecord record = BlankRecord();
  record.setWeekdays(0x41);
  record.setTimeOfDay(MakeTimeOfDay(18, entry, 30));
  record.setAtTimeWhileOn(true);
  record.setRs232(true);
  record.setRs485(true);
  record.setPulseSeconds(1.5);
  record.setBaudIndex(static_cast<uint8_t>(5 + entry % 3));
  record.setParityIndex(2);
  record.setStopBitsIndex(2);
  record.setTextMode(true);
  record.setReplySeconds(2.0);
  record.setSendCount(3);
  char text[32];
  std::snprintf(text, sizeof text, "ZONE%02d LIGHTS=080%%\r", entry);
  SetText(record, std::string(text).substr(0, 9 + entry % 11) + "\r");
  return record;
}

struct Write {
  Clock::time_point commandAt;  // the simulator read the command
  size_t commandBytes = 0;
  Clock::time_point replyAt;  // the reply started out
  size_t replyBytes = 0;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void PrintSpread(const char* what, const std::vector<double>& values) {
  if (values.empty()) return;
  std::printf("  %-44s median %6.2f ms, min %6.2f, max %6.2f\n", what, Median(values),
              *std::min_element(values.begin(), values.end()),
              *std::max_element(values.begin(), values.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const BenchScratch scratchFolder;
  if (!scratchFolder.ok()) return 1;
  const std::string& scratch = scratchFolder.path();

  ScheduleTable before{};
  ScheduleTable wanted{};
  size_t plannedWrites = 0;
  for (int k = 1; k <= kScheduleCount; ++k) {
    before[k - 1] = ControllerRecord(k);
    wanted[k - 1] = FileRecord(k);
    // Weekdays travel with the time of day: seven units an entry.
    const size_t units = WritesToMatch(before[k - 1], wanted[k - 1]).size();
    if (units != 7) {
      std::fprintf(stderr, "entry %d differs in %zu write units, not 7\n", k, units);
      return 1;
    }
    plannedWrites += units;
  }
  const QString settingsFile = QString::fromStdString(scratch + "/settings.hex");
  std::ofstream(settingsFile.toStdString(), std::ios::binary)
      << WriteIntelHex(SettingsImageOf(wanted));

  QApplication application(argc, argv);
  const QFont face = UseEmbeddedFace();

  TempPortDir ports;
  auto controllerSim = StartBenchSimulator(ports.path(), kCom, kLineRate);
  if (!controllerSim) return 1;
  for (int k = 1; k <= kScheduleCount; ++k) controllerSim->SetRecord(k, before[k - 1]);

  ConnectionSession session;
  ControllerProtocol& controller = session.ProtocolForTesting();
  MainForm form(session, scratch, std::string(), face);
  form.show();
  form.warn = [](const QString& text, const QString&) {
    std::fprintf(stderr, "warning: %s\n", qPrintable(text));
  };
  form.chooseImportFile = [&](const QString&, const QString&) { return settingsFile; };
  Clock::time_point answered{};
  form.confirmImport = [&](const QString&, const QString&, const QStringList&) {
    answered = Clock::now();
    return true;
  };

  session.StartSearch();
  // Connected, the initial read over and the line quiet: the import starts
  // writing at once, with nothing of the read counted as its own.
  const auto readAll = [&] {
    if (session.state() != ConnectionSession::State::kConnected || session.LinkBusy()) return false;
    for (int k = 0; k < kScheduleCount; ++k)
      if (std::memcmp(controller.schedules[k].bytes, before[k].bytes, kScheduleRecordSize) != 0)
        return false;
    return true;
  };
  if (!QTest::qWaitFor(readAll, 60000)) {
    std::fprintf(stderr, "no controller, or its entries were not read\n");
    return 1;
  }

  std::vector<Clock::time_point> acknowledged;
  QObject::connect(&session, &ConnectionSession::entryWritten,
                   [&] { acknowledged.push_back(Clock::now()); });

  const size_t logBefore = controllerSim->Log().size();
  const size_t writesBefore = controllerSim->CountReceived(frames::kCmdWriteEntry);
  QEventLoop untilEnded;
  Clock::time_point end{};
  SettingsImport::Outcome outcome = SettingsImport::Outcome::kConnectionEnded;

  const Clock::time_point click = Clock::now();
  QTest::mouseClick(form.findChild<QPushButton*>("importButton"), Qt::LeftButton);
  SettingsImport* import = form.findChild<SettingsImport*>();
  if (!import || !form.importing()) {
    std::fprintf(stderr, "the click started no import\n");
    return 1;
  }
  QObject::connect(import, &SettingsImport::ended, [&](SettingsImport::Outcome o) {
    end = Clock::now();
    outcome = o;
    untilEnded.quit();
  });
  QTimer::singleShot(300000, &untilEnded, &QEventLoop::quit);
  untilEnded.exec();
  if (end == Clock::time_point{}) {
    std::fprintf(stderr, "the import did not end\n");
    return 1;
  }
  // The form's handler of `ended` ran before ours (it connected first), so
  // the end above includes its refresh of the pages and the unlocking.
  const bool formDone = QTest::qWaitFor([&] { return !form.importing(); }, 5000);

  const QString status = form.findChild<QLabel*>("statusLine")->text();
  int mismatched = 0;
  for (int k = 1; k <= kScheduleCount; ++k)
    if (std::memcmp(controllerSim->Record(k).bytes, wanted[k - 1].bytes, kScheduleRecordSize) != 0)
      ++mismatched;
  if (outcome != SettingsImport::Outcome::kCompleted || mismatched != 0 || !formDone) {
    std::fprintf(stderr,
                 "the import did not complete: outcome %d, %d entries differ from the file; "
                 "status \"%s\"\n",
                 static_cast<int>(outcome), mismatched, qPrintable(status));
    return 1;
  }

  // Everything that crossed the line from the click to the end, and each
  // write with its reply.
  const std::vector<sim::LoggedFrame> log = controllerSim->Log();
  size_t bytes = 0;
  size_t otherFrames = 0;
  std::vector<Write> writes;
  for (size_t i = logBefore; i < log.size(); ++i) {
    const sim::LoggedFrame& frame = log[i];
    if (frame.time < click || frame.time > end || frame.bytes.empty()) continue;
    bytes += frame.bytes.size();
    const uint8_t code = frame.bytes.size() > 3 ? frame.bytes[3] : 0;
    if (!frame.fromController && code == frames::kCmdWriteEntry) {
      writes.push_back({frame.time, frame.bytes.size(), {}, 0});
    } else if (frame.fromController && code == frames::kReplyWriteEntry && !writes.empty() &&
               writes.back().replyBytes == 0) {
      writes.back().replyAt = frame.time;
      writes.back().replyBytes = frame.bytes.size();
    } else {
      ++otherFrames;
    }
  }
  const size_t writeCount = controllerSim->CountReceived(frames::kCmdWriteEntry) - writesBefore;
  const double elapsedMs = Ms(end - click);
  const double wireMs = WireMs(bytes);

  std::printf("import of %d entries at %u bit/s: %zu writes (%zu planned), %zu other frames\n",
              kScheduleCount, kLineRate, writeCount, plannedWrites, otherFrames);
  std::printf("status: %s\n", qPrintable(status));
  std::printf("bytes on the line %zu both ways, wire time %.1f ms\n", bytes, wireMs);
  std::printf("elapsed %.1f ms, overhead %.2f ms a write\n", elapsedMs,
              (elapsedMs - wireMs) / static_cast<double>(writeCount));

  // Where the time between the bytes goes. A write's cycle: the command on
  // the line, the simulator's turnaround, the reply on the line, the reply's
  // way to the window's thread, and the wait until the next command is on
  // the line (the link's pause after each job lies in it). A command is
  // logged when the simulator reads it, which on a pseudo-terminal is when
  // the link wrote it; a reply as its sender wakes to send it, so a late
  // wake-up (its bytes then go out back to back) moves a reply's computed
  // end a little past its real one.
  const Clock::duration byte = std::chrono::nanoseconds(10'000'000'000LL / kLineRate);
  std::vector<double> simTurnaround, toWindow, windowToNext, replyEndToNext;
  const auto commandEnd = [&](const Write& w) {
    return w.commandAt + byte * static_cast<long>(w.commandBytes);
  };
  const auto replyEndOf = [&](const Write& w) {
    return w.replyAt + byte * static_cast<long>(w.replyBytes);
  };
  for (size_t i = 0; i < writes.size(); ++i) {
    const Write& w = writes[i];
    const Clock::time_point replyEnd = replyEndOf(w);
    simTurnaround.push_back(Ms(w.replyAt - commandEnd(w)));
    if (i < acknowledged.size()) toWindow.push_back(Ms(acknowledged[i] - replyEnd));
    if (i + 1 < writes.size()) {
      replyEndToNext.push_back(Ms(writes[i + 1].commandAt - replyEnd));
      if (i < acknowledged.size())
        windowToNext.push_back(Ms(writes[i + 1].commandAt - acknowledged[i]));
    }
  }
  size_t commandBytes = 0, replyBytes = 0;
  for (const Write& w : writes) {
    commandBytes += w.commandBytes;
    replyBytes += w.replyBytes;
  }
  const double perWrite = 1.0 / static_cast<double>(writes.size());
  std::printf(
      "where the time goes (a write %.1f bytes out and %.1f back on average, %.1f ms on "
      "the line):\n",
      static_cast<double>(commandBytes) * perWrite, static_cast<double>(replyBytes) * perWrite,
      WireMs(commandBytes + replyBytes) * perWrite);
  std::printf("  click to the question answered %.2f ms, to the first write on the line %.2f ms\n",
              Ms(answered - click), writes.empty() ? 0.0 : Ms(writes.front().commandAt - click));
  PrintSpread("simulator turnaround (command end to reply)", simTurnaround);
  PrintSpread("reply end to the window's thread", toWindow);
  PrintSpread("window's thread to the next command", windowToNext);
  PrintSpread("reply end to the next command, in all", replyEndToNext);
  if (!writes.empty())
    std::printf("  last reply end to the end %.2f ms\n", Ms(end - replyEndOf(writes.back())));
  std::printf("ratio %.4f\n", elapsedMs / wireMs);
  return 0;
}
