// SPDX-License-Identifier: MIT
// The benchmarks' shared set-up: the scratch folder points the settings store
// and sysfs into itself and puts both back when it goes; the simulator start
// says why it failed; the embedded face becomes the application font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "embedded_font.h"
#include "interface_font.h"
#include "loop_thread.h"
#include "port_enumeration.h"

namespace {

namespace fs = std::filesystem;

int EnumerateWithoutPortDirectory() {
  setenv("SCHEDUTIL_PORT_DIR", "/nonexistent-schedutil-ports", 1);
  std::vector<int> found;
  const int count = EnumerateComPorts(found);
  unsetenv("SCHEDUTIL_PORT_DIR");
  return count;
}

TEST(BenchScratch, PointsTheRunIntoItselfAndPutsEverythingBack) {
  unsetenv("SCHEDUTIL_SETTINGS");
  // With no port directory, only sysfs can answer: a root left pointing into
  // a removed folder would make enumeration fail (-1) afterwards.
  const int portsBefore = EnumerateWithoutPortDirectory();
  ASSERT_NE(portsBefore, -1) << "this check needs a readable /sys/class/tty";

  std::string path;
  {
    const BenchScratch scratch;
    ASSERT_TRUE(scratch.ok());
    path = scratch.path();
    EXPECT_EQ(path.rfind("/tmp/schedutil-bench-", 0), 0u) << path;
    ASSERT_NE(std::getenv("SCHEDUTIL_SETTINGS"), nullptr);
    EXPECT_EQ(std::string(std::getenv("SCHEDUTIL_SETTINGS")), path + "/settings.ini");
    EXPECT_EQ(EnumerateWithoutPortDirectory(), 0) << "sysfs is not the scratch folder's empty one";
    std::ofstream(path + "/settings.ini") << "[written by the run]\n";
  }
  EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_EQ(std::getenv("SCHEDUTIL_SETTINGS"), nullptr);
  EXPECT_EQ(EnumerateWithoutPortDirectory(), portsBefore);
}

TEST(StartBenchSimulator, StartsOnTheGivenPortOrSaysWhyNot) {
  const TempPortDir ports;
  const auto simulator = StartBenchSimulator(ports.path(), 3, 9600);
  ASSERT_NE(simulator, nullptr);
  EXPECT_EQ(simulator->LinkPath(), ports.path() + "/COM3");

  // A port directory below a plain file can never be made.
  const std::string file = ports.path() + "/plain-file";
  std::ofstream(file) << "x";
  testing::internal::CaptureStderr();
  const auto failed = StartBenchSimulator(file + "/ports", 1, 9600);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(said.rfind("simulator: ", 0), 0u) << said;
  EXPECT_GT(said.size(), std::string("simulator: \n").size()) << "no reason given: " << said;
}

TEST(UseEmbeddedFace, MakesTheFaceTheApplicationFontAtTheInterfaceSize) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "bench_setup_test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  const QFont face = UseEmbeddedFace();
  EXPECT_EQ(face.family().toStdString(), EmbeddedFaceName());
  EXPECT_EQ(face.pointSize(), kUiFontPoints);
  EXPECT_EQ(QApplication::font().family(), face.family());
  EXPECT_EQ(QApplication::font().pointSize(), kUiFontPoints);
  RemoveEmbeddedFonts();
}

}  // namespace
