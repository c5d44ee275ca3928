// SPDX-License-Identifier: MIT
// A firmware upload at the line's real pace: the real main form on the
// offscreen platform uploads a 64 KiB image in 256-byte blocks to the
// simulator's boot loader paced at 9600 bit/s. Prints the elapsed time from
// the Upgrade click to the end, the wire time of every byte that crossed the
// line (entry command, blocks, answers; 10 bits a byte), the longest pause of
// the window's thread while the blocks went out (a 5 ms timer's largest gap),
// and last the ratio of elapsed to wire time. Figures only.
//
// A pseudo-terminal takes a block at once, where a real port holds the writer
// for the block's wire time: the writer's own thread keeps that wait off the
// window's thread by construction, which this figure cannot show.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "controller_protocol.h"
#include "controller_sim.h"
#include "loop_thread.h"
#include "main_form.h"
#include "text_progress_bar.h"

namespace {

constexpr int kCom = 1;
constexpr unsigned kLineRate = 9600;
constexpr size_t kImageLength = 64 * 1024;
constexpr size_t kBlockLength = 256;  // length bytes included

std::vector<uint8_t> MakeImage() {
  std::vector<uint8_t> file;
  const size_t payload = kBlockLength - 2;
  for (size_t block = 0; block < kImageLength / kBlockLength; ++block) {
    file.push_back(static_cast<uint8_t>(payload >> 8));
    file.push_back(static_cast<uint8_t>(payload));
    for (size_t i = 0; i < payload; ++i) file.push_back(static_cast<uint8_t>(block + i));
  }
  file.push_back(0x59);
  return file;
}

// Every boot-loader byte either way, as the simulator logged it.
size_t BootBytesOnTheLine(const sim::ControllerSim& controller) {
  size_t bytes = 0;
  for (const sim::LoggedFrame& frame : controller.Log())
    if (frame.note.rfind("boot", 0) == 0 || frame.note.rfind("block", 0) == 0)
      bytes += frame.bytes.size();
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const BenchScratch scratchFolder;
  if (!scratchFolder.ok()) return 1;
  const std::string& scratch = scratchFolder.path();
  const std::string imageFile = scratch + "/image.bin";
  const std::vector<uint8_t> image = MakeImage();
  std::ofstream(imageFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));

  QApplication application(argc, argv);
  const QFont face = UseEmbeddedFace();

  TempPortDir ports;
  auto controllerSim = StartBenchSimulator(ports.path(), kCom, kLineRate);
  if (!controllerSim) return 1;

  ConnectionSession session;
  MainForm form(session, scratch, std::string(), face);
  form.show();
  UpdatePage* page = form.updatePage();
  page->showMessage = [](QMessageBox::Icon, const QString&, const QString&) {};
  page->askUpgrade = [](const QString&, const QString&) { return true; };
  session.StartSearch();
  if (!QTest::qWaitFor([&] { return session.state() == ConnectionSession::State::kConnected; },
                       60000)) {
    std::fprintf(stderr, "no controller\n");
    return 1;
  }
  page->LoadChosenFile(QString::fromStdString(imageFile));
  const size_t bytesBefore = BootBytesOnTheLine(*controllerSim);

  // The window's thread while the blocks go out (from the first block to
  // the last): the largest gap between the ticks of a 5 ms timer.
  QElapsedTimer sinceTick;
  qint64 longestGap = 0;
  int blocksStarted = 0;
  QObject::connect(&page->upload(), &FirmwareUpload::blockStarting, [&] { ++blocksStarted; });
  QTimer watch;
  watch.setTimerType(Qt::PreciseTimer);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const qint64 gap = sinceTick.restart();
    if (blocksStarted >= 1 && blocksStarted < static_cast<int>(kImageLength / kBlockLength))
      longestGap = std::max(longestGap, gap);
  });

  QSignalSpy ended(&page->upload(), &FirmwareUpload::ended);
  const int repaintsBefore = page->progressBar()->repaintRequests();
  QElapsedTimer elapsed;
  sinceTick.start();
  watch.start(5);
  elapsed.start();
  QTest::mouseClick(page->findChild<QPushButton*>("upgradeButton"), Qt::LeftButton);
  if (!ended.wait(300000)) {
    std::fprintf(stderr, "the upload did not end\n");
    return 1;
  }
  const double elapsedMs = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
  watch.stop();
  if (ended.front().front().value<FirmwareUpload::Outcome>() !=
          FirmwareUpload::Outcome::kCompleted ||
      controllerSim->FirmwareReceived().size() != kImageLength) {
    std::fprintf(stderr, "the upload did not complete: outcome %d, %zu bytes stored\n",
                 static_cast<int>(ended.front().front().value<FirmwareUpload::Outcome>()),
                 controllerSim->FirmwareReceived().size());
    return 1;
  }
  const size_t bytes = BootBytesOnTheLine(*controllerSim) - bytesBefore;
  const double wireMs = static_cast<double>(bytes) * 10.0 * 1000.0 / kLineRate;
  std::printf("image %zu bytes in %zu blocks of %zu at %u bit/s\n", kImageLength,
              kImageLength / kBlockLength, kBlockLength, kLineRate);
  std::printf("bytes on the line %zu, wire time %.1f ms\n", bytes, wireMs);
  std::printf("elapsed %.1f ms (%.2f ms a block over the wire time)\n", elapsedMs,
              (elapsedMs - wireMs) / static_cast<double>(kImageLength / kBlockLength));
  std::printf(
      "longest pause of the window's thread while blocks went out %lld ms; progress bar repaints "
      "%d\n",
      static_cast<long long>(longestGap), page->progressBar()->repaintRequests() - repaintsBefore);
  std::printf("ratio %.4f\n", elapsedMs / wireMs);
  return 0;
}
