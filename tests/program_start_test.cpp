// SPDX-License-Identifier: MIT
// The program's ordinary start, as a separate process on the offscreen
// platform: a send mode whose port does not open goes on to the window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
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
  EXPECT_TRUE(
      std::filesystem::is_directory(data + "/schedutil/" + std::to_string(geteuid()) + "/temp"));
  run.Signal(SIGTERM);
  const ProgramOutcome outcome = run.Finish();
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_NE(outcome.errors.find("did not open"), std::string::npos) << outcome.errors;
  EXPECT_FALSE(std::filesystem::exists(data + "/schedutil/f_ngc.tmp"));
  EXPECT_TRUE(controller->BytesReceived().empty());
  std::filesystem::remove_all(data);
}

namespace {

struct Entry {
  uid_t owner;
  mode_t mode;  // permission bits, sticky bit included
  bool operator==(const Entry&) const = default;
};

// Everything below `root` by relative path, symbolic links as themselves.
std::map<std::string, Entry> Tree(const std::string& root) {
  std::map<std::string, Entry> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    if (lstat(item.path().c_str(), &info) != 0) continue;
    const char kind = S_ISDIR(info.st_mode) ? '/' : S_ISLNK(info.st_mode) ? '@' : ' ';
    tree[std::filesystem::relative(item.path(), root).string() + kind] = {info.st_uid,
                                                                          info.st_mode & 07777};
  }
  return tree;
}

void PrintTo(const Entry& e, std::ostream* out) {
  *out << "uid " << std::dec << e.owner << " mode 0" << std::oct << e.mode << std::dec;
}

}  // namespace

// Two windows of one user and, as root, one of another user, started with the
// system's copy of the face hidden so that the program has to supply it. Each
// user gets a folder of their own below one shared level, and no font file
// is written anywhere, so the first window to close removes nothing the
// other still uses.
TEST(ProgramStart, EveryUserGetsAFolderOfTheirOwnAndNoFontFileIsWritten) {
  char pattern[] = "/tmp/schedutil-data-XXXXXX";
  const std::string data = mkdtemp(pattern);
  ASSERT_EQ(chmod(data.c_str(), 01777), 0);  // like /var/tmp
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "SCHEDUTIL_DATA_DIR=" + data,
                                        "SCHEDUTIL_SETTINGS=" + data + "/settings.ini",
                                        "FONTCONFIG_FILE=" SCHEDUTIL_NO_SYSTEM_FONTS_CONF};
  const uid_t me = geteuid();
  constexpr uid_t kNobody = 65534;
  // Root may start the program as another user; anyone else tests their own two windows.
  const bool otherUser = me == 0;
  if (!otherUser) std::printf("not root: the window of another user is left out\n");

  auto first = std::make_unique<ProgramRun>(SCHEDUTIL_EXE, std::vector<std::string>{}, env);
  ProgramRun second(SCHEDUTIL_EXE, {}, env);
  std::unique_ptr<ProgramRun> other;
  if (otherUser)
    other = std::make_unique<ProgramRun>(
        "/usr/bin/setpriv",
        std::vector<std::string>{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                 SCHEDUTIL_EXE},
        env);
  // Long enough for every window's start, the font's installation included.
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(first->Running());
  ASSERT_TRUE(second.Running());
  if (other) {
    ASSERT_TRUE(other->Running());
  }

  const std::string mine = "schedutil/" + std::to_string(me);
  std::map<std::string, Entry> expected = {
      {"schedutil/", {me, 01777}},
      {mine + "/", {me, 0700}},
      {mine + "/temp/", {me, 0700}},
  };
  if (other) {
    const std::string theirs = "schedutil/" + std::to_string(kNobody);
    expected[theirs + "/"] = {kNobody, 0700};
    expected[theirs + "/temp/"] = {kNobody, 0700};
  }
  // Who made the shared level depends on who started first.
  std::map<std::string, Entry> running = Tree(data);
  if (running.count("schedutil/") && running["schedutil/"].owner == kNobody)
    expected["schedutil/"].owner = kNobody;
  EXPECT_EQ(running, expected);

  first->Signal(SIGTERM);
  const ProgramOutcome firstOutcome = first->Finish();
  EXPECT_EQ(firstOutcome.status, 0) << firstOutcome.errors;
  EXPECT_TRUE(second.Running());
  EXPECT_EQ(Tree(data), expected);

  second.Signal(SIGTERM);
  const ProgramOutcome secondOutcome = second.Finish();
  EXPECT_EQ(secondOutcome.status, 0) << secondOutcome.errors;
  if (other) {
    other->Signal(SIGTERM);
    const ProgramOutcome otherOutcome = other->Finish();
    EXPECT_EQ(otherOutcome.status, 0) << otherOutcome.errors;
  }
  EXPECT_EQ(Tree(data), expected);
  std::filesystem::remove_all(data);
}
