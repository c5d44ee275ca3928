// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "language_setting.h"
#include "registry_status.h"
#include "settings_format.h"
#include "settings_key.h"
#include "settings_store.h"
#include "shell_test_folder.h"

namespace {

// Exercises the settings store through SettingsKey, UpdateStore and the language functions, and
// the encoding of stored values on its own. The fixture gives a test its own scratch folder and
// points SCHEDUTIL_SETTINGS at settings.ini inside it, so the code under test finds the store
// without being handed a path. A case seeds the file, acts through ReadValue, WriteValue or a
// SettingsKey, then compares status fields and the raw bytes of the file. Forked children inherit
// the variable and work on the same store; they end by _exit or a signal, because running the
// fixture's destructors would delete the folder under the parent.
constexpr const char* kKey = "SOFTWARE\\Tavrel Electronics\\OrvexUtility";
// The key under test sits between two others on purpose. The section before it has a Language
// value as well, and the one after it shares its parent, so a lookup or write that lands in the
// wrong section changes a result.
constexpr const char* kStoreWithKey =
    "; written by the installer\n"
    "[SOFTWARE\\Other Maker\\Tool]\n"
    "Language=Other\n"
    "\n"
    "[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\n"
    "Language=Korean\n"
    "\n"
    "[SOFTWARE\\Tavrel Electronics\\Later]\n"
    "Colour=blue\n";

// The two members carry the whole setup. GoogleTest builds a new fixture for each test, so no
// store content passes from one test to the next.
class SettingsStoreTest : public ::testing::Test {
 protected:
  ShellTestFolder folder;
  // Must stay below folder, whose path its initialiser reads. Destruction runs the other way
  // round: the environment variable is unset first, then the folder is removed.
  ScopedSettingsStore store{folder};
};

// Reads one value the way ReadLanguageSetting does, with all the status.
struct ReadResult {
  // read stays false when the key did not open, since ReadValue then skips ReadString.
  bool opened, read;
  std::string text;
  uint32_t error;
  // For a string the tests expect type 1 and a size in bytes of UTF-16 with the NUL.
  int32_t type, size;
};
// The status is copied after the last call made, so error belongs to OpenKey when the key did not
// open and to ReadString otherwise. Opening read-only lets it work on stores this user may not
// replace.
ReadResult ReadValue(const std::string& key, const std::string& name) {
  SettingsKey registry(HKEY_LOCAL_MACHINE, true);
  ReadResult r{};
  r.opened = registry.OpenKey(key);
  r.read = r.opened && registry.ReadString(name, r.text);
  r.error = registry.lastError;
  r.type = registry.lastType;
  r.size = registry.lastSize;
  return r;
}

// Gives false both when the key does not open for full access and when the write itself is
// refused. Tests that need the reason use a SettingsKey directly and look at lastError.
bool WriteValue(const std::string& key, const std::string& name, const std::string& text) {
  SettingsKey registry(HKEY_LOCAL_MACHINE, false);
  if (!registry.OpenKey(key)) return false;
  // The result is taken before FlushKey, so the return value speaks for WriteString alone.
  const bool written = registry.WriteString(name, text);
  registry.FlushKey();
  return written;
}

// Makes a failed comparison print modes as people write them: 0664 shows as "0664" and not as
// decimal 436. The 16-byte buffer is ample, as a 32-bit value has at most 11 octal digits.
std::string Octal(mode_t mode) {
  char text[16];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

}  // namespace

// Uses no fixture because it sets and clears the variable itself, and it leaves it unset for
// whatever runs next.
TEST(SettingsStorePath, EnvironmentOrDefault) {
  unsetenv("SCHEDUTIL_SETTINGS");
  EXPECT_EQ(SettingsStorePath(), "/var/lib/schedutil/settings.ini");
  // A variable that is set but empty must count as unset; otherwise the store path would be an
  // empty string.
  setenv("SCHEDUTIL_SETTINGS", "", 1);
  EXPECT_EQ(SettingsStorePath(), "/var/lib/schedutil/settings.ini");
  setenv("SCHEDUTIL_SETTINGS", "/tmp/elsewhere.ini", 1);
  EXPECT_EQ(SettingsStorePath(), "/tmp/elsewhere.ini");
  unsetenv("SCHEDUTIL_SETTINGS");
}

// The whole path has to match, apart from letter case and a trailing backslash. A parent opens
// although it has no section of its own, but only at a backslash boundary: "Tavrel Electronics" is
// a parent, "Tavrel Elec" is not.
TEST_F(SettingsStoreTest, OpenKeyFindsOnlyKeysThatExist) {
  const struct {
    const char* name;
    const char* store;  // nullptr: no store file
    std::string path;
    bool readOnly;
    bool opens;
    uint32_t error;
  } cases[] = {
      {"exact path", kStoreWithKey, kKey, true, true, kRegistrySuccess},
      {"trailing backslash", kStoreWithKey, std::string(kKey) + "\\", true, true, kRegistrySuccess},
      {"other letter case", kStoreWithKey, "software\\TAVREL ELECTRONICS\\orvexutility", false,
       true, kRegistrySuccess},
      {"section written with a backslash", "[SOFTWARE\\Tavrel Electronics\\OrvexUtility\\]\n", kKey,
       true, true, kRegistrySuccess},
      {"parent of a key", kStoreWithKey, "SOFTWARE\\Tavrel Electronics", true, true,
       kRegistrySuccess},
      {"missing key", kStoreWithKey, "SOFTWARE\\Tavrel Electronics\\Nothing", false, false,
       kRegistryFileNotFound},
      {"a prefix is not a parent", kStoreWithKey, "SOFTWARE\\Tavrel Elec", true, false,
       kRegistryFileNotFound},
      {"empty store", "", kKey, true, false, kRegistryFileNotFound},
      {"no store file", nullptr, kKey, true, false, kRegistryFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so a nullptr case really runs without a file. Removing a
    // file that does not exist is no error here.
    std::filesystem::remove(store.Path());
    if (c.store) store.Write(c.store);
    SettingsKey registry(HKEY_LOCAL_MACHINE, c.readOnly);
    EXPECT_EQ(registry.OpenKey(c.path), c.opens);
    EXPECT_EQ(registry.lastError, c.error);
    EXPECT_EQ(registry.keyPath, c.path);  // as given, backslash and all
    // Opening a key concerns no value, so type and size are expected to stay 0 even when the open
    // succeeds.
    EXPECT_EQ(registry.lastType, 0);
    EXPECT_EQ(registry.lastSize, 0);
  }
}

// Comparing the whole file catches more than a new section: a single added blank line would fail
// as well.
TEST_F(SettingsStoreTest, OpeningOrWritingAMissingKeyNeverCreatesIt) {
  const std::string without = "[SOFTWARE\\Other Maker\\Tool]\nLanguage=Other\n";
  store.Write(without);
  SettingsKey registry(HKEY_LOCAL_MACHINE, false);
  EXPECT_FALSE(registry.OpenKey(kKey));
  // Nothing is returned here to check, so the unchanged file is the evidence that the missing key
  // was left missing.
  WriteLanguageSetting("English");
  EXPECT_EQ(store.Read(), without);
  EXPECT_FALSE(std::filesystem::exists(store.Path() + ".lock"));  // nor a lock file, ever
}

// Sizes count UTF-16 bytes with the NUL: "Korean" is 6 units plus 1, times 2, so 14. Three Hangul
// syllables give (3 + 1) * 2 = 8, and a character beyond U+FFFF takes a surrogate pair, (2 + 1) *
// 2 = 6. The broken sequence becomes U+FFFD between two letters, so 8 again. A line with nothing
// after the equals sign has no data at all and counts 0, while a quoted empty string still has its
// NUL and counts 2.
TEST_F(SettingsStoreTest, ReadStringReportsWhatTheRegistryWould) {
  const struct {
    const char* name;
    std::string line;
    bool read;
    std::string text;
    uint32_t error;
    int32_t type, size;
  } cases[] = {
      {"plain value", "Language=Korean", true, "Korean", kRegistrySuccess, 1, 14},
      {"name in other case, blanks around", "  LANGUAGE =  Korean  ", true, "Korean",
       kRegistrySuccess, 1, 14},
      {"value with no data", "Language=", true, "", kRegistrySuccess, 1, 0},
      {"empty string with its NUL", "Language=\"\"", true, "", kRegistrySuccess, 1, 2},
      {"Hangul counts one unit each", "Language=한국어", true, "한국어", kRegistrySuccess, 1, 8},
      {"beyond U+FFFF counts two", "Language=\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80",
       kRegistrySuccess, 1, 6},
      {"broken UTF-8 is not handed on", "Language=a\xC3(", true, "a\xEF\xBF\xBD(", kRegistrySuccess,
       1, 8},
      {"missing value", "Colour=blue", false, "", kRegistryFileNotFound, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The section holds only the line under test, so in the last case the key opens and just the
    // value is missing.
    store.Write(std::string("[") + kKey + "]\n" + c.line + "\n");
    const ReadResult r = ReadValue(kKey, "Language");
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.read, c.read);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.size, c.size);
  }
}

// The unit of lastSize depends on the call. After a write it counts characters with the NUL, 6 + 1
// = 7; after a read it counts bytes, 14 for the same text.
TEST_F(SettingsStoreTest, WriteStringOfKoreanCountsSevenCharacters) {
  store.Write(kStoreWithKey);
  SettingsKey registry(HKEY_LOCAL_MACHINE, false);
  ASSERT_TRUE(registry.OpenKey(kKey));
  EXPECT_TRUE(registry.WriteString("Language", "Korean"));
  EXPECT_EQ(registry.lastError, kRegistrySuccess);
  EXPECT_EQ(registry.lastType, 1);
  EXPECT_EQ(registry.lastSize, 7);
  // ... which the registry keeps as 14 bytes of UTF-16 with the NUL.
  EXPECT_EQ(ReadValue(kKey, "Language").size, 14);
}

TEST_F(SettingsStoreTest, ReadOnlyRefusesToWriteAndKeepsTheStatus) {
  store.Write(kStoreWithKey);
  SettingsKey registry(HKEY_LOCAL_MACHINE, true);
  ASSERT_TRUE(registry.OpenKey(kKey));
  // Marker values that the open did not produce. If the refused write touched the status, even to
  // report the refusal, one of the three comparisons below would fail.
  registry.lastError = 1234;
  registry.lastType = 7;
  registry.lastSize = 99;
  EXPECT_FALSE(registry.WriteString("Language", "English"));
  EXPECT_EQ(registry.lastError, 1234u);
  EXPECT_EQ(registry.lastType, 7);
  EXPECT_EQ(registry.lastSize, 99);
  EXPECT_EQ(store.Read(), kStoreWithKey);
}

// Closing leaves the object usable but without a key, so both directions must fail with the same
// error and the file must keep its bytes.
TEST_F(SettingsStoreTest, AClosedKeyAnswersInvalidHandle) {
  store.Write(kStoreWithKey);
  SettingsKey registry(HKEY_LOCAL_MACHINE, false);
  ASSERT_TRUE(registry.OpenKey(kKey));
  registry.CloseKey();
  // Starts non-empty to show that a failed read clears the caller's string and does not leave old
  // text that could pass for a value.
  std::string text = "stale";
  EXPECT_FALSE(registry.ReadString("Language", text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(registry.lastError, kRegistryInvalidHandle);
  EXPECT_FALSE(registry.WriteString("Language", "English"));
  EXPECT_EQ(registry.lastError, kRegistryInvalidHandle);
  EXPECT_EQ(store.Read(), kStoreWithKey);
}

TEST_F(SettingsStoreTest, AwkwardValuesSurviveARoundTrip) {
  // Texts that a line-based file could lose or misread: blanks at the ends, line breaks, quotes,
  // and characters that look like comments, sections or assignments. The one starting with a
  // backslash and an n must not come back as a line break.
  const std::string texts[] = {
      "",
      " leading blank",
      "trailing tab\t",
      "two\nlines",
      "cr\r\nlf",
      "back\\slash\\",
      "\"quoted\"",
      "\"",
      "\\n stays two characters",
      "a=b; #c [d]",
      "한국어 English",
  };
  store.Write(kStoreWithKey);
  // The cases share one store, so from the second one on a write replaces an awkward value as well
  // as adding one.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(WriteValue(kKey, "Language", text));
    const ReadResult r = ReadValue(kKey, "Language");
    EXPECT_TRUE(r.read);
    EXPECT_EQ(r.text, text);
    // A size of 0 here would mean the empty text was stored as a line without data, which reads
    // back as the same text but is a different value.
    if (text.empty()) {
      EXPECT_EQ(r.size, 2);  // an empty string keeps its NUL
    }
  }
}

// An existing value is replaced on its own line. A new one goes after the last value of its
// section, before the blank line that parts it from the next section; the comment, the other
// sections and the blank lines keep their bytes.
TEST_F(SettingsStoreTest, AWriteChangesOnlyItsOwnLine) {
  store.Write(kStoreWithKey);
  ASSERT_TRUE(WriteValue(kKey, "Language", "English"));
  ASSERT_TRUE(WriteValue(kKey, "Added", "new"));
  EXPECT_EQ(store.Read(),
            "; written by the installer\n"
            "[SOFTWARE\\Other Maker\\Tool]\n"
            "Language=Other\n"
            "\n"
            "[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\n"
            "Language=English\n"
            "Added=new\n"
            "\n"
            "[SOFTWARE\\Tavrel Electronics\\Later]\n"
            "Colour=blue\n");
}

TEST_F(SettingsStoreTest, TheStoreIsReplacedNeverRewrittenInPlace) {
  store.Write(kStoreWithKey);
  // Group write permission is something a newly created file commonly lacks under a usual umask,
  // so finding 0664 afterwards shows that the mode was carried over.
  chmod(store.Path().c_str(), 0664);
  // A hard link keeps the old file reachable under a second name. Rewriting in place would change
  // the text seen through both names, while replacing the store leaves this one with the old text.
  const std::string oldLink = folder / "old-store.ini";
  ASSERT_EQ(link(store.Path().c_str(), oldLink.c_str()), 0);

  ASSERT_TRUE(WriteValue(kKey, "Language", "English"));

  // The old file is untouched: a reader holding it saw a whole store.
  EXPECT_EQ(ShellTestFolder::Read(oldLink), kStoreWithKey);
  EXPECT_EQ(ReadValue(kKey, "Language").text, "English");
  struct stat info {};
  ASSERT_EQ(stat(store.Path().c_str(), &info), 0);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so a stray one of those
  // would fail too.
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  // Nothing half-written is left beside it.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    names.insert(entry.path().filename().string());
  // Comparing the full set of names rules out a temporary file and a lock file in one go.
  EXPECT_EQ(names, (std::set<std::string>{"settings.ini", "old-store.ini"}));
}

// The store's folder is writable by a whole group, and the writer may be
// root: a name planted there must not make the writer create a file
// anywhere else.
TEST_F(SettingsStoreTest, APlantedLockNameIsNeverFollowed) {
  store.Write(kStoreWithKey);
  // Nothing exists at this path, so the link dangles. Opening the link with O_CREAT, without
  // refusing links, would create this very file.
  const std::string target = folder / "made-through-the-link";
  ASSERT_EQ(symlink(target.c_str(), (store.Path() + ".lock").c_str()), 0);

  ASSERT_TRUE(WriteValue(kKey, "Language", "English"));

  struct stat info {};
  // lstat has to fail, since any kind of entry under this name would mean the link was followed.
  // The planted name must not block the write either, which is checked next.
  EXPECT_NE(lstat(target.c_str(), &info), 0) << "the write created a file through the planted link";
  EXPECT_EQ(ReadValue(kKey, "Language").text, "English");
}

// The same holds for the store's own name: a group member may replace the
// store with a link to a file elsewhere. A writer, perhaps root, must not
// write through it, even to a file that looks like a store.
TEST_F(SettingsStoreTest, AStoreReplacedByALinkIsNotWrittenThrough) {
  // The target has valid store content with the right key, so a refusal can only come from the
  // store being a link, not from the text behind it.
  const std::string elsewhere = folder.Write("elsewhere/other.ini", kStoreWithKey);
  ASSERT_EQ(symlink(elsewhere.c_str(), store.Path().c_str()), 0);

  EXPECT_EQ(ReadValue(kKey, "Language").text, "Korean");  // reading is harmless
  EXPECT_FALSE(WriteValue(kKey, "Language", "English"));
  EXPECT_EQ(ShellTestFolder::Read(elsewhere), kStoreWithKey);
  struct stat info {};
  // lstat looks at the name itself. It must still be a link: the refused write neither went
  // through it nor put a regular file in its place.
  ASSERT_EQ(lstat(store.Path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A member of the store's group may swap the store for something else at any
// moment, here while an update is between reading the store and writing the
// new one. The new store takes its mode and owner from the store that was
// read, never from what the name points to by then, and only its permission
// bits.
TEST_F(SettingsStoreTest, TheNewStoreTakesModeAndOwnerFromTheStoreRead) {
  const bool root = geteuid() == 0;
  // Run without root, both files belong to the same user, so the owner comparison below has force
  // only as root; mode and content are checked either way.
  const uid_t otherUser = root ? 1 : geteuid();  // as root, a user other than the store's
  const struct {
    const char* name;
    mode_t storeMode;
    bool swapForLink;
    mode_t expectedMode;
  } cases[] = {
      {"swapped for a link to another user's file", 0664, true, 0664},
      {"store with the sticky bit", 01664, false, 0664},
  };
  // A separate folder, so the file the link leads to does not lie beside the store.
  ShellTestFolder elsewhere;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(store.Path());
    store.Write(kStoreWithKey);
    ASSERT_EQ(chmod(store.Path().c_str(), c.storeMode), 0);
    // Recorded before the update starts; the new store's owner and group are compared with these.
    struct stat read {};
    ASSERT_EQ(stat(store.Path().c_str(), &read), 0);
    const std::string other = elsewhere.Write("other.ini", kStoreWithKey);
    // Deliberately different from the 0664 expected, so a mode taken from the far end of the link
    // would show up as 0777.
    ASSERT_EQ(chmod(other.c_str(), 0777), 0);
    if (root) {
      ASSERT_EQ(chown(other.c_str(), otherUser, otherUser), 0);
    }

    // The callback runs after the store has been read and before the new one is written, which is
    // exactly the moment the swap has to happen. What it returns becomes part of the update's
    // outcome, so a failed swap shows in status.
    const uint32_t status = UpdateStore(store.Path(), [&](SettingsDocument& document) -> uint32_t {
      if (c.swapForLink) {
        const std::string link = folder / "planted-link";
        // symlink cannot take over a name that exists, so the link is made under another name and
        // renamed over the store, which replaces it in one step.
        if (symlink(other.c_str(), link.c_str()) != 0 ||
            rename(link.c_str(), store.Path().c_str()) != 0)
          return kRegistryCannotWrite;
      }
      return document.SetValue(kKey, "Language", "English") ? kRegistrySuccess
                                                            : kRegistryInvalidParameter;
    });

    EXPECT_EQ(status, kRegistrySuccess);
    struct stat written {};
    // lstat, because stat would follow a planted link that had survived and describe the other
    // file.
    ASSERT_EQ(lstat(store.Path().c_str(), &written), 0);
    ASSERT_TRUE(S_ISREG(written.st_mode));
    // In the second case 01664 must come back as 0664: the sticky bit is not a permission bit and
    // is not carried over.
    EXPECT_EQ(Octal(written.st_mode & 07777), Octal(c.expectedMode));
    EXPECT_EQ(written.st_uid, read.st_uid);
    EXPECT_EQ(written.st_gid, read.st_gid);
    EXPECT_EQ(ReadValue(kKey, "Language").text, "English");
    EXPECT_EQ(ShellTestFolder::Read(other), kStoreWithKey);  // nothing written through the link
  }
}

// Anyone who may read the store's folder may lock it. A writer on the
// interface thread must then give up within a short bound and store
// nothing, not freeze the window.
TEST_F(SettingsStoreTest, AStoreLockedByAnotherProcessIsNotWritten) {
  store.Write(kStoreWithKey);
  // "<store>.lock" is locked as well: writers once waited on that file, and
  // must wait on neither.
  const std::string lockFile = folder.Write("settings.ini.lock", "");
  // The child reports through this pipe once it has tried both locks. Without that the parent
  // could write before the locks are held and pass or fail by chance.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The watchdog: a writer that waits for the lock is released after 3 s
    // and the test fails on the time, instead of hanging.
    alarm(3);
    // flock needs no write access, so read-only descriptors are enough to lock both the folder and
    // the file.
    const int folderFd = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
    const int fileFd = open(lockFile.c_str(), O_RDONLY);
    const bool held = flock(folderFd, LOCK_EX) == 0 && flock(fileFd, LOCK_EX) == 0;
    if (write(ready[1], &held, 1) != 1) _exit(1);
    // Keeps the process, and with it the locks, alive until the parent kills it or the alarm goes
    // off.
    pause();
    _exit(0);
  }
  // With the parent's copy closed, a child that dies before reporting makes the read below return
  // 0 at once instead of blocking.
  close(ready[1]);
  bool held = false;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_TRUE(held);

  SettingsKey registry(HKEY_LOCAL_MACHINE, false);
  // Opening must succeed although the lock is held; only the write waits for it.
  ASSERT_TRUE(registry.OpenKey(kKey));
  const auto start = std::chrono::steady_clock::now();
  const bool written = registry.WriteString("Language", "English");
  const auto waited = std::chrono::steady_clock::now() - start;
  kill(holder, SIGKILL);
  // Reaping the child makes sure its descriptors are closed and both locks are gone before the
  // last write.
  waitpid(holder, nullptr, 0);

  EXPECT_FALSE(written);
  EXPECT_EQ(registry.lastError, kRegistryLockViolation);
  // The lower bound shows that the writer did wait for the lock and did not fail at the first try;
  // the upper one allows 1.5 s beyond the agreed wait.
  EXPECT_GE(waited, kStoreLockWait);
  EXPECT_LT(waited, kStoreLockWait + std::chrono::milliseconds(1500));
  EXPECT_EQ(store.Read(), kStoreWithKey);
  // Once the holder is gone the store takes writes again.
  EXPECT_TRUE(WriteValue(kKey, "Language", "English"));
  EXPECT_EQ(ReadValue(kKey, "Language").text, "English");
}

// Each process adds 40 values under its own names, A0 to A39 and B0 to B39. An update based on a
// store read before the other's last write would drop a line, so finding all 80 values shows that
// read and write form one locked step.
TEST_F(SettingsStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  store.Write(kStoreWithKey);
  constexpr int kRounds = 40;
  std::vector<pid_t> writers;
  for (const char* writer : {"A", "B"}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The loop puts the write before "&& ok", so a failed round is remembered without stopping
      // the later ones.
      bool ok = true;
      for (int i = 0; i < kRounds; ++i)
        ok = WriteValue(kKey, std::string(writer) + std::to_string(i), std::to_string(i)) && ok;
      _exit(ok ? 0 : 1);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (const char* writer : {"A", "B"})
    for (int i = 0; i < kRounds; ++i) {
      SCOPED_TRACE(std::string(writer) + std::to_string(i));
      EXPECT_EQ(ReadValue(kKey, std::string(writer) + std::to_string(i)).text, std::to_string(i));
    }
  // The value that neither process wrote must have come through all 80 replacements.
  EXPECT_EQ(ReadValue(kKey, "Language").text, "Korean");
}

// Root passes every access check, so as root the checks run in a child that
// has dropped to the unprivileged user "nobody".
TEST_F(SettingsStoreTest, FullAccessNeedsAStoreThisUserMayReplace) {
  // Sent through a pipe as raw bytes between a process and its fork, so it may hold only plain
  // values, no strings or pointers.
  struct Outcome {
    bool readOpens, fullOpens;
    uint32_t readError, fullError;
  };
  const struct {
    const char* name;
    mode_t file, folder;
    Outcome expected;
  } cases[] = {
      {"read-only file", 0444, 0755, {true, false, kRegistrySuccess, kRegistryAccessDenied}},
      {"writable file in a read-only folder",
       0666,
       0555,
       {true, false, kRegistrySuccess, kRegistryAccessDenied}},
      {"unreadable file", 0000, 0755, {false, false, kRegistryAccessDenied, kRegistryAccessDenied}},
      {"writable file and folder", 0666, 0777, {true, true, kRegistrySuccess, kRegistrySuccess}},
  };
  store.Write(kStoreWithKey);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chmod(store.Path().c_str(), c.file), 0);
    ASSERT_EQ(chmod(folder.Path().c_str(), c.folder), 0);
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(channel[0]);
      // The group is dropped first: once the user is no longer root, setgid would be refused. Exit
      // code 2 tells this failure from a short write to the pipe, which gives 3.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
      Outcome seen{};
      SettingsKey reader(HKEY_LOCAL_MACHINE, true);
      seen.readOpens = reader.OpenKey(kKey);
      seen.readError = reader.lastError;
      SettingsKey writer(HKEY_LOCAL_MACHINE, false);
      seen.fullOpens = writer.OpenKey(kKey);
      seen.fullError = writer.lastError;
      // Run whether or not the key opened for full access. The parent later checks that the text
      // changed only where full access was expected.
      WriteLanguageSetting("English");  // stored only where it may be
      _exit(write(channel[1], &seen, sizeof seen) == sizeof seen ? 0 : 3);
    }
    // Needed so that the read below ends when the child exits without reporting.
    close(channel[1]);
    Outcome seen{};
    const ssize_t got = read(channel[0], &seen, sizeof seen);
    close(channel[0]);
    int status = 0;
    // The child writes the setting before it reports, and waiting for its end also leaves no
    // zombie behind.
    waitpid(pid, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof seen));
    EXPECT_EQ(seen.readOpens, c.expected.readOpens);
    EXPECT_EQ(seen.readError, c.expected.readError);
    EXPECT_EQ(seen.fullOpens, c.expected.fullOpens);
    EXPECT_EQ(seen.fullError, c.expected.fullError);
    // Gives the parent back its access before it reads the store: the folder first, because the
    // file's path leads through it, then the file, which one case left at 0000.
    chmod(folder.Path().c_str(), 0700);
    chmod(store.Path().c_str(), 0644);
    const std::string language = ReadValue(kKey, "Language").text;
    EXPECT_EQ(language, c.expected.fullOpens ? "English" : "Korean");
    // Undoes the child's write, so the next case starts from Korean again.
    store.Write(kStoreWithKey);
  }
}

// A missing file, key or value and a value without data must look the same to the caller: it gets
// Korean and no sign of an error.
TEST_F(SettingsStoreTest, TheRememberedLanguageDefaultsToKorean) {
  const struct {
    const char* name;
    const char* store;  // nullptr: no store file
    std::string remembered;
  } cases[] = {
      {"no store", nullptr, "Korean"},
      {"no key", "[SOFTWARE\\Other Maker\\Tool]\nLanguage=Other\n", "Korean"},
      {"no value", "[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\nColour=blue\n", "Korean"},
      {"empty value", "[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\nLanguage=\n", "Korean"},
      {"a value", "[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\nLanguage=English\n", "English"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(store.Path());
    if (c.store) store.Write(c.store);
    EXPECT_EQ(ReadLanguageSetting(), c.remembered);
  }
}

TEST_F(SettingsStoreTest, WriteLanguageSettingStoresTheName) {
  store.Write(kStoreWithKey);
  WriteLanguageSetting("English");
  EXPECT_EQ(ReadLanguageSetting(), "English");
  // The other section also has a Language value, which must not follow the change.
  EXPECT_EQ(ReadValue("SOFTWARE\\Other Maker\\Tool", "Language").text, "Other");
}

// Plain text is written as it is; empty text, a leading blank, a line break or quotes bring in
// quoting, and only inside quotes is the backslash an escape. So C:\path\n stays unquoted with its
// last two characters intact, while a real line break becomes \n between quotes.
TEST(SettingsFormat, ValuesNeedingQuotesAreQuoted) {
  const struct {
    std::string text, written;
  } cases[] = {
      {"Korean", "Korean"},
      {"C:\\path\\n", "C:\\path\\n"},  // backslashes need no escape outside quotes
      {"", "\"\""},
      {" lead", "\" lead\""},
      {"two\nlines", "\"two\\nlines\""},
      {"\"x\" \\", "\"\\\"x\\\" \\\\\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeStoredValue(c.text), c.written);
    // Decoding starts from the expected literal and not from the encoder's output, so two matching
    // mistakes in the pair cannot cancel out.
    EXPECT_EQ(DecodeStoredValue(c.written).text, c.text);
  }
}
