// The program's ordinary start, as a separate process on the offscreen
// platform: a send mode whose port does not open goes on to the window.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "controller_sim.h"
#include "loop_thread.h"
#include "run_program.h"

using namespace std::chrono_literals;

TEST(ProgramStart, APortThatDoesNotOpenGoesOnToTheWindow) {
  TempPortDir ports;
  std::string error;
  auto controller = sim::ControllerSim::Start(ports.path(), 3, sim::Options{}, &error);
  ASSERT_TRUE(controller) << error;
  char pattern[] = "/tmp/schedutil-data-XXXXXX";
  const std::string data = mkdtemp(pattern);
  ProgramRun run(SCHEDUTIL_EXE, {"port=99", "send=5"},
                 {"QT_QPA_PLATFORM=offscreen", "SCHEDUTIL_DATA_DIR=" + data,
                  "SCHEDUTIL_SETTINGS=" + data + "/settings.ini"});
  // The window's event loop runs until the program is told to stop.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(run.Running());
  EXPECT_TRUE(std::filesystem::is_directory(data + "/schedutil/temp"));
  run.Signal(SIGTERM);
  const ProgramOutcome outcome = run.Finish();
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_NE(outcome.errors.find("did not open"), std::string::npos) << outcome.errors;
  // The face is installed on this machine, so no font file was written;
  // either way none is left behind.
  EXPECT_FALSE(std::filesystem::exists(data + "/schedutil/f_ngc.tmp"));
  EXPECT_TRUE(controller->BytesReceived().empty());
  std::filesystem::remove_all(data);
}
