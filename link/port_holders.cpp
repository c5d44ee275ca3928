// SPDX-License-Identifier: MIT
#include "port_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

// About 4,000 locks' lines: more than a desktop or a small server holds. A
// lock past it is missed, and the walk looks for its holder instead.
constexpr size_t kLocksReadLimit = 256 * 1024;
// The longest name /proc/<pid>/comm gives is 15 bytes; more is not read.
constexpr size_t kNameReadLimit = 64;
// Descriptors read between two looks at the clock and the stop flag.
constexpr int kDescriptorsPerLook = 64;

using Clock = std::chrono::steady_clock;

// Owns one file descriptor and closes it when the scope ends, so early returns need no close of
// their own. A negative value means nothing is held; copying is barred because two owners would
// close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Gives up ownership: the stored value becomes -1, so the destructor leaves the descriptor to
  // its new owner.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Up to `limit` bytes of a /proc file.
std::string ReadProcFile(int folder, const char* name, size_t limit) {
  const Descriptor fd(openat(folder, name, O_RDONLY | O_CLOEXEC));
  std::string text;
  if (fd.get() < 0) return text;
  text.resize(limit);
  size_t done = 0;
  // One read may return less than was asked for, so reading goes on until the end, an error or the
  // limit; text past the limit is cut off.
  while (done < limit) {
    const ssize_t got = read(fd.get(), text.data() + done, limit - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  text.resize(done);
  return text;
}

// "name (pid N)", or nothing when the process is gone.
std::optional<std::string> HolderName(int proc, pid_t pid) {
  const std::string comm = std::to_string(pid) + "/comm";
  std::string name = ReadProcFile(proc, comm.c_str(), kNameReadLimit);
  if (name.empty()) return std::nullopt;
  if (name.back() == '\n') name.pop_back();
  if (name.empty()) name = "?";  // a process may name itself nothing
  return PrintableProcessName(name) + " (pid " + std::to_string(pid) + ")";
}

bool IsPid(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// Runs of blanks count as one separator. The views point into the caller's text and are valid only
// as long as it is.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    // The last word has no blank after it; find then gives npos, which min turns into the line's
    // length.
    const size_t end = std::min(line.find(' ', start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// "MAJOR:MINOR:INODE", the first two in hexadecimal as the kernel prints them.
bool ParseLockedFile(std::string_view word, uint64_t* device, uint64_t* inode) {
  // strtoul needs a terminating zero, which a view into the middle of a line lacks.
  const std::string text(word);
  char* end = nullptr;
  const unsigned long major = std::strtoul(text.c_str(), &end, 16);
  // For "00:19:4" the major is 0, the minor 0x19 = 25 and the inode 4. A missing colon, an empty
  // inode or trailing text rejects the word, and the outputs stay untouched.
  if (*end != ':') return false;
  const unsigned long minor = std::strtoul(end + 1, &end, 16);
  if (*end != ':') return false;
  const char* inodeText = end + 1;
  const unsigned long long number = std::strtoull(inodeText, &end, 10);
  if (end == inodeText || *end != '\0') return false;
  *device = makedev(major, minor);
  *inode = number;
  return true;
}

}  // namespace

std::string PrintableProcessName(std::string_view raw) {
  std::string shown(raw);
  for (char& c : shown)
    if (c < 0x20 || c > 0x7E) c = '?';
  return shown;
}

// Gives each process once, in table order, even when several lines name it. A waiter's line has
// "->" as its second word, so the FLOCK test passes over it and only those that have the lock are
// returned.
std::vector<pid_t> FlockTakers(std::string_view locks, uint64_t device, uint64_t inode) {
  std::vector<pid_t> takers;
  while (!locks.empty()) {
    const size_t end = std::min(locks.find('\n'), locks.size());
    const std::vector<std::string_view> words = Words(locks.substr(0, end));
    locks.remove_prefix(std::min(end + 1, locks.size()));
    // "1: FLOCK  ADVISORY  WRITE 4371 00:19:4 0 EOF"
    if (words.size() < 6 || words[1] != "FLOCK") continue;
    uint64_t lockedDevice = 0;
    uint64_t lockedInode = 0;
    if (!ParseLockedFile(words[5], &lockedDevice, &lockedInode)) continue;
    // An inode number is unique only within its filesystem, so the device must match as well.
    if (lockedDevice != device || lockedInode != inode) continue;
    const long pid = std::strtol(std::string(words[4]).c_str(), nullptr, 10);
    // 0 for a process outside this pid namespace, -1 for a lock of no process.
    if (pid > 0 && std::find(takers.begin(), takers.end(), pid) == takers.end())
      takers.push_back(static_cast<pid_t>(pid));
  }
  return takers;
}

PortHolders ProcessesWithOpen(const std::string& devicePath, Clock::time_point deadline,
                              const std::atomic<bool>* stop) {
  PortHolders holders;
  char resolved[PATH_MAX];
  // The links in /proc/<pid>/fd show the final path, so a port-directory link has to be resolved
  // before it can match.
  const std::string device = realpath(devicePath.c_str(), resolved) ? resolved : devicePath;
  const pid_t self = getpid();
  Descriptor procFd(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (procFd.get() < 0) return holders;
  const int proc = procFd.get();
  // closedir closes the descriptor its stream was built on; the duplicate keeps `proc` usable for
  // the openat calls and HolderName.
  DIR* processes = fdopendir(dup(proc));
  if (!processes) return holders;
  // The flag only asks for an end and guards no other data, so a relaxed load is enough. Without a
  // flag the deadline alone decides.
  auto timeIsUp = [&] {
    return (stop && stop->load(std::memory_order_relaxed)) || Clock::now() >= deadline;
  };
  while (const dirent* process = readdir(processes)) {
    if (!IsPid(process->d_name)) continue;
    if (timeIsUp()) {
      holders.unfinished = true;
      break;
    }
    const pid_t pid = static_cast<pid_t>(std::strtol(process->d_name, nullptr, 10));
    if (pid == self) continue;
    const std::string fdFolder = std::string(process->d_name) + "/fd";
    Descriptor fds(openat(proc, fdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fds.get() < 0) continue;  // not ours to look into, or gone
    // Kept as a plain number because fds.get() gives -1 after the release, while readlinkat still
    // needs the folder until closedir.
    const int fdsFd = fds.get();
    DIR* entries = fdopendir(fds.release());
    if (!entries) continue;
    bool holds = false;
    int sinceLook = 0;
    while (const dirent* entry = readdir(entries)) {
      if (entry->d_name[0] == '.') continue;
      // A process with 200 descriptors costs three looks here, at 64, 128 and 192.
      if (++sinceLook == kDescriptorsPerLook) {
        sinceLook = 0;
        if (timeIsUp()) break;
      }
      char target[PATH_MAX];
      // readlinkat writes no terminating zero, so the comparison below goes by the length n.
      const ssize_t n = readlinkat(fdsFd, entry->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      if (device.compare(0, std::string::npos, target, static_cast<size_t>(n)) == 0) {
        holds = true;
        break;
      }
    }
    closedir(entries);
    if (holds)
      if (std::optional<std::string> name = HolderName(proc, pid)) holders.names.push_back(*name);
  }
  closedir(processes);
  // One named holder is enough to explain a busy port, so a walk cut short after finding it does
  // not ask for a longer one.
  if (!holders.names.empty()) holders.unfinished = false;
  return holders;
}

PortHolders FindPortHolders(const std::string& devicePath, std::chrono::milliseconds walkBudget,
                            const std::atomic<bool>* stop) {
  // Taken before the lock table is read, so that the time spent there counts against the budget
  // too.
  const Clock::time_point deadline = Clock::now() + walkBudget;
  PortHolders holders;
  struct stat info {};
  // stat follows links to the device node; st_dev and st_ino identify that node as the lock table
  // does, not the hardware's own number in st_rdev.
  if (stat(devicePath.c_str(), &info) == 0) {
    const Descriptor proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string locks = ReadProcFile(proc.get(), "locks", kLocksReadLimit);
    const pid_t self = getpid();
    for (const pid_t pid : FlockTakers(locks, info.st_dev, info.st_ino)) {
      if (pid == self) continue;
      if (std::optional<std::string> name = HolderName(proc.get(), pid))
        holders.names.push_back(*name);
    }
  }
  if (!holders.names.empty()) return holders;
  // With no budget the lock table is the only source; `unfinished` tells the caller that a walk
  // might still name the holder.
  if (walkBudget <= std::chrono::milliseconds::zero()) {
    holders.unfinished = true;
    return holders;
  }
  return ProcessesWithOpen(devicePath, deadline, stop);
}
