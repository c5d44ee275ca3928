// SPDX-License-Identifier: MIT
// The install script that creates the settings store's key. The package runs
// it as root, and the store's folder is writable by the whole group "users":
// whatever a member plants there, root must not write through it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "group_member.h"
#include "lock_holder.h"
#include "run_program.h"
#include "shell_test_folder.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\Tavrel Electronics\\OrvexUtility";

// The script beside its helper, as the package installs them, in a folder of
// its own for the life of the test program.
const std::string& InstalledScript() {
  static const ShellTestFolder libexec;
  static const std::string script = [] {
    namespace fs = std::filesystem;
    const std::string copied = libexec / "create-settings-key";
    fs::copy_file(SCHEDUTIL_SCRIPTS_DIR "/create-settings-key", copied);
    fs::copy_file(ADD_SETTINGS_KEY, libexec / "add-settings-key");
    chmod(libexec.Path().c_str(), 0755);
    return copied;
  }();
  return script;
}

ProgramOutcome RunScript(const std::string& store) {
  return RunProgram(InstalledScript(), {}, {"SCHEDUTIL_SETTINGS=" + store});
}

bool HasChild(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = 0;
  return static_cast<bool>(children >> child);
}

struct FileState {
  std::string text;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& file) {
  struct stat info {};
  if (lstat(file.c_str(), &info) != 0) return {"(missing)", 0, 0, 0};
  return {ShellTestFolder::Read(file), info.st_mode & 07777, info.st_uid, info.st_gid};
}

void PrintTo(const FileState& state, std::ostream* out) {
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(state.mode));
  *out << "mode " << mode << ", owner " << state.owner << ":" << state.group << ", text \""
       << state.text << "\"";
}

// What a member of the store's group does while root's script runs. It
// watches the folder and, for each new file in it other than the store (the
// script's temporary file), at once
//   - swapStore: replaces the store with a link to `secret`, so that a copy
//     of the store would copy that file instead;
//   - swapTemporaries: replaces the new file with a link to `target`, so that
//     a write to the temporary file by its name would write that file.
struct Race {
  const char* name;
  bool storePresent;
  bool swapStore, swapTemporaries;
};

void RaceInFolder(const std::string& folder, const std::string& target, const std::string& secret,
                  const Race& race, int ready) {
  const int events = inotify_init1(IN_CLOEXEC);
  if (events < 0 || inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) return;
  if (write(ready, "r", 1) != 1) return;
  const std::string store = folder + "/settings.ini";
  const std::string plant = folder + "/planted-link";
  alignas(inotify_event) char buffer[4096];
  while (true) {
    const ssize_t n = read(events, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;
      const std::string name = event->name;
      if (name == "settings.ini" || name == "planted-link") continue;
      const std::string file = folder + "/" + name;
      struct stat info {};
      if (lstat(file.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
        continue;  // gone, or planted already
      if (race.swapStore && symlink(secret.c_str(), plant.c_str()) == 0)
        rename(plant.c_str(), store.c_str());
      if (race.swapTemporaries && symlink(target.c_str(), plant.c_str()) == 0)
        rename(plant.c_str(), file.c_str());
    }
  }
}

// One race, run many times: the script is quick and the member must win at
// least once for an unsound script to show. Stops at the first run that
// changed a file outside the store.
void RunRace(const Race& race, gid_t usersGid) {
  constexpr int kRuns = 10;
  ShellTestFolder scratch;
  ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);  // the member must reach the store's folder
  const std::string folder = scratch / "store";
  const std::string store = folder + "/settings.ini";
  const std::string target = scratch / "shadow";
  const std::string secret = scratch / "secret";
  for (int run = 1; run <= kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::filesystem::remove_all(folder);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 0, usersGid), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02775), 0);  // as the script makes it
    if (race.storePresent) {
      scratch.Write("store/settings.ini", "; kept\n[SOFTWARE\\Other Maker\\Tool]\nLanguage=Other");
      ASSERT_EQ(chown(store.c_str(), 0, usersGid), 0);
      ASSERT_EQ(chmod(store.c_str(), 0664), 0);
    }
    for (const auto& [file, text] :
         {std::pair{target, "root:only:0600\n"}, std::pair{secret, "secret\n"}}) {
      std::filesystem::remove(file);
      scratch.Write(std::filesystem::path(file).filename(), text);
      ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
      ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    }
    const FileState targetBefore = StateOf(target), secretBefore = StateOf(secret);

    GroupMember member(usersGid,
                       [&](int ready, int) { RaceInFolder(folder, target, secret, race, ready); });
    ASSERT_TRUE(member.Started());
    const ProgramOutcome outcome = RunScript(store);
    member.Stop();

    ASSERT_EQ(StateOf(target), targetBefore)
        << "the script wrote through a planted link; it said: " << outcome.errors;
    ASSERT_EQ(StateOf(secret), secretBefore);
    // The member may spoil the script's work, but not unnoticed: success
    // means a store of its own that holds the key. (A member who swaps the
    // store itself may do so after the script ended, so that row checks only
    // the files outside.)
    if (outcome.status == 0 && !race.swapStore) {
      struct stat info {};
      ASSERT_EQ(lstat(store.c_str(), &info), 0);
      ASSERT_TRUE(S_ISREG(info.st_mode));
      ASSERT_NE(ShellTestFolder::Read(store).find(std::string("[") + kKey + "]\n"),
                std::string::npos);
    } else if (outcome.status != 0) {
      ASSERT_FALSE(outcome.errors.empty());
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::error_code gone;
      if (!std::filesystem::is_regular_file(entry.symlink_status(gone))) continue;
      ASSERT_EQ(ShellTestFolder::Read(entry.path()).find("secret"), std::string::npos)
          << entry.path()
          << " holds the file a link pointed to; the script said: " << outcome.errors;
    }
  }
}

}  // namespace

TEST(CreateSettingsKey, AGroupMemberRacingRootChangesNoOtherFile) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root: the race is between root's script and a member of its group";
  const group* users = getgrnam("users");
  if (!users)
    GTEST_SKIP() << "this system has no group \"users\", which the script shares the store with";
  const Race races[] = {
      {"create: temporary file swapped", false, false, true},
      {"update: temporary file swapped", true, false, true},
      {"update: store swapped for a link", true, true, false},
  };
  for (const Race& race : races) {
    SCOPED_TRACE(race.name);
    RunRace(race, users->gr_gid);
  }
}

// The install script takes the writers' lock too, and is run as root.
TEST(CreateSettingsKey, MakesTheKeyOnceAndFollowsNoPlantedLockName) {
  ShellTestFolder folder;
  const std::string target = folder / "made-through-the-link";
  ASSERT_EQ(symlink(target.c_str(), (folder / "settings.ini.lock").c_str()), 0);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const ProgramOutcome outcome = RunScript(folder / "settings.ini");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
  }
  EXPECT_EQ(ShellTestFolder::Read(folder / "settings.ini"), std::string("[") + kKey + "]\n");
  struct stat info {};
  EXPECT_NE(lstat(target.c_str(), &info), 0)
      << "the script created a file through the planted link";
}

TEST(CreateSettingsKey, RefusesAStoreThatIsALink) {
  ShellTestFolder folder;
  const std::string elsewhere = folder.Write("elsewhere/passwd", "root:x:0:0\n");
  ASSERT_EQ(symlink(elsewhere.c_str(), (folder / "settings.ini").c_str()), 0);
  const ProgramOutcome outcome = RunScript(folder / "settings.ini");
  EXPECT_NE(outcome.status, 0);
  EXPECT_NE(outcome.errors.find("symbolic link"), std::string::npos) << outcome.errors;
  EXPECT_EQ(ShellTestFolder::Read(elsewhere), "root:x:0:0\n");
}

// What the script makes of each store it may meet, run as root.
TEST(CreateSettingsKey, AddsTheKeyKeepingEverythingElse) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root: the script gives the store's folder to group \"users\" only as root";
  const group* users = getgrnam("users");
  if (!users)
    GTEST_SKIP() << "this system has no group \"users\", which the script shares the store with";
  const std::string section = std::string("[") + kKey + "]\n";
  const struct {
    const char* name;
    const char* store;  // nullptr: none
    mode_t mode;
    std::string expected;
    mode_t expectedMode;
  } cases[] = {
      {"no store", nullptr, 0, section, 0664},
      {"a store without the key", "; kept\r\n[Other]\nLanguage=Other\n", 0640,
       "; kept\r\n[Other]\nLanguage=Other\n" + section, 0640},
      {"no line break at the end", "[Other]\nx=1", 0664, "[Other]\nx=1\n" + section, 0664},
      {"the key in other letters",
       "[software\\tavrel electronics\\orvexutility\\]\nLanguage=English\n", 0604,
       "[software\\tavrel electronics\\orvexutility\\]\nLanguage=English\n", 0604},
      {"a key below it", "[SOFTWARE\\Tavrel Electronics\\OrvexUtility\\Sub]\n", 0664,
       "[SOFTWARE\\Tavrel Electronics\\OrvexUtility\\Sub]\n", 0664},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellTestFolder scratch;
    const std::string store = scratch / "new/folder/settings.ini";
    if (c.store) {
      scratch.Write("new/folder/settings.ini", c.store);
      ASSERT_EQ(chown(store.c_str(), 0, users->gr_gid), 0);
      ASSERT_EQ(chmod(store.c_str(), c.mode), 0);
    }
    const ProgramOutcome outcome = RunScript(store);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(ShellTestFolder::Read(store), c.expected);
    EXPECT_EQ(StateOf(store).mode, c.expectedMode);
    EXPECT_EQ(StateOf(store).owner, 0u);
    EXPECT_EQ(StateOf(store).group, users->gr_gid);
    if (!c.store) {
      struct stat folder {};
      ASSERT_EQ(stat((scratch / "new/folder").c_str(), &folder), 0);
      EXPECT_EQ(folder.st_mode & 07777, 02775u);
      EXPECT_EQ(folder.st_gid, users->gr_gid);
    }
  }
}

// Only a regular file is a store; anything else is refused at once and left.
TEST(CreateSettingsKey, RefusesAStoreThatIsNoFile) {
  ShellTestFolder scratch;
  const std::string store = scratch / "settings.ini";
  ASSERT_EQ(mkfifo(store.c_str(), 0664), 0);
  ProgramRun run(InstalledScript(), {}, {"SCHEDUTIL_SETTINGS=" + store});
  const ProgramOutcome outcome = run.Finish(std::chrono::seconds(10));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.errors.find("is not a regular file"), std::string::npos) << outcome.errors;
  struct stat info {};
  ASSERT_EQ(lstat(store.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The package's postinst, run by dpkg as root with "configure", in a scratch
// root of its own ($DPKG_ROOT) holding the script and helper as installed.
// The key is optional: when the store cannot get it, the package is still
// installed, and the administrator is told.
TEST(PackagePostinst, InstallsEvenWhenTheStoreIsLocked) {
  const struct {
    const char* name;
    bool lockHeld;
    bool keyMade;
  } cases[] = {
      {"nobody holds the lock", false, true},
      {"another user holds the folder's lock", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellTestFolder root;
    const std::string libexec = root / "usr/libexec/schedutil";
    std::filesystem::create_directories(libexec);
    std::filesystem::copy_file(InstalledScript(), libexec + "/create-settings-key");
    std::filesystem::copy_file(ADD_SETTINGS_KEY, libexec + "/add-settings-key");
    const std::string folder = root / "var/lib/schedutil";
    std::filesystem::create_directories(folder);
    std::optional<LockHolder> holder;
    if (c.lockHeld) {
      holder.emplace(folder);
      // flock(1) has the lock once it runs its command.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!HasChild(holder->pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(HasChild(holder->pid)) << "flock(1) did not take the folder's lock";
    }
    ProgramRun postinst("/bin/sh", {SCHEDUTIL_POSTINST, "configure"},
                        {"DPKG_ROOT=" + root.Path().string()});
    const ProgramOutcome outcome = postinst.Finish(std::chrono::seconds(20));
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::string store = folder + "/settings.ini";
    EXPECT_EQ(std::filesystem::exists(store), c.keyMade);
    if (c.keyMade) {
      EXPECT_EQ(ShellTestFolder::Read(store), std::string("[") + kKey + "]\n");
      EXPECT_EQ(outcome.errors, "");
    } else {
      EXPECT_NE(outcome.errors.find("locked"), std::string::npos)
          << outcome.errors;  // the script's reason
      EXPECT_NE(outcome.errors.find("warning"), std::string::npos) << outcome.errors;
      EXPECT_NE(outcome.errors.find("/usr/libexec/schedutil/create-settings-key"),
                std::string::npos)
          << outcome.errors;  // what to run later
    }
  }
}
