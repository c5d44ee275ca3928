// SPDX-License-Identifier: MIT
#include "port_enumeration.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>

#include "port_names.h"

namespace {

constexpr int kHighestPort = 255;  // one byte per port in the list
constexpr const char* kDefaultSysfsRoot = "/sys";
constexpr const char* kDefaultDevRoot = "/dev";

// --- Filesystem access -------------------------------------------------------

std::optional<std::vector<std::string>> ListDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool LinkExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- Rules -------------------------------------------------------------------

bool IsListablePort(int number) { return number >= 1 && number <= kHighestPort; }

// Virtual consoles and pseudo-terminals have no device behind them.
bool HasDeviceLink(const std::string& ttyEntry) { return LinkExists(ttyEntry + "/device"); }

bool IsUartSlot(const std::string& name) { return name.rfind("ttyS", 0) == 0; }

// The 8250 driver registers its ttyS slots whether or not a UART answers
// there; such a slot reports type 0. A type that cannot be read proves
// nothing, so it does not rule the port out.
bool IsEmptyUartSlot(const std::string& ttyEntry) {
  const auto type = ReadSmallFile(ttyEntry + "/type");
  if (!type) return false;
  char* end = nullptr;
  const long value = std::strtol(type->c_str(), &end, 10);
  return end != type->c_str() && value == 0;
}

bool IsRealSerialDevice(const std::string& ttyEntry, const std::string& name) {
  if (!HasDeviceLink(ttyEntry)) return false;
  return !(IsUartSlot(name) && IsEmptyUartSlot(ttyEntry));
}

// The probe written to a console port would land on the console, and its
// reply wait would hang on whatever the console shows.
bool IsConsole(const std::string& name, const std::set<std::string>& consoles) {
  return consoles.count(name) != 0;
}

std::set<std::string> ActiveConsoles(const std::string& ttyClass) {
  std::set<std::string> consoles;
  std::istringstream names(ReadSmallFile(ttyClass + "/console/active").value_or(""));
  for (std::string name; names >> name;) consoles.insert(name);
  return consoles;
}

// "pts/5" for a resolved path "<devRoot>/pts/5"; "" for anything else.
std::string PathUnder(const std::string& resolved, const std::string& devRoot) {
  const std::string prefix = devRoot + "/";
  if (resolved.size() <= prefix.size() || resolved.compare(0, prefix.size(), prefix) != 0)
    return {};
  return resolved.substr(prefix.size());
}

// "ttyUSB0" for a resolved path "<devRoot>/ttyUSB0"; "" for anything else.
std::string DeviceNameUnder(const std::string& resolved, const std::string& devRoot) {
  const std::string rest = PathUnder(resolved, devRoot);
  return rest.find('/') == std::string::npos ? rest : std::string();
}

// --- Sources -----------------------------------------------------------------

struct Roots {
  std::string sysfs = kDefaultSysfsRoot;
  std::string dev = kDefaultDevRoot;
};

std::mutex rootsLock;
Roots roots;

Roots CurrentRoots() {
  std::lock_guard<std::mutex> lock(rootsLock);
  return roots;
}

struct DirectoryPorts {
  std::vector<PresentPort> ports;
  std::set<std::string> claimedDevices;  // names under /dev that entries resolve to
  std::set<int> claimedNumbers;          // every entry's number, unplugged ones too
};

std::optional<DirectoryPorts> ReadPortDirectory(const std::string& directory,
                                                const std::string& devRoot) {
  const auto names = ListDirectory(directory);
  if (!names) return std::nullopt;
  // Resolved too, so that a /dev reached through a symlink still matches.
  std::string resolvedDevRoot = ResolvedPath(devRoot);
  if (resolvedDevRoot.empty()) resolvedDevRoot = devRoot;
  DirectoryPorts ports;
  for (const auto& name : *names) {
    const int number = PortNumberOfEntryName(name);
    if (!IsListablePort(number)) continue;
    // OpenPort takes the entry for this number even when it dangles.
    ports.claimedNumbers.insert(number);
    const std::string entry = directory + "/" + name;
    if (!PathExists(entry)) continue;  // dangling: the device is unplugged
    // udev's by-id and by-path names are chains of links; realpath ends them.
    const std::string resolved = ResolvedPath(entry);
    const std::string device = DeviceNameUnder(resolved, resolvedDevRoot);
    if (!device.empty()) ports.claimedDevices.insert(device);
    const std::string underDev = PathUnder(resolved, resolvedDevRoot);
    ports.ports.push_back({number, entry, underDev.empty() ? resolved : underDev, device});
  }
  return ports;
}

// The devices and numbers that `directory` claims are left out.
std::optional<std::vector<PresentPort>> ReadSysfsPorts(const std::string& sysfsRoot,
                                                       const std::string& devRoot,
                                                       const DirectoryPorts& directory) {
  const std::string ttyClass = sysfsRoot + "/class/tty";
  const auto names = ListDirectory(ttyClass);
  if (!names) return std::nullopt;
  const std::set<std::string> consoles = ActiveConsoles(ttyClass);
  std::vector<PresentPort> ports;
  for (const auto& name : *names) {
    const int number = PortForDefaultDevice(name);
    if (!IsListablePort(number)) continue;
    if (directory.claimedDevices.count(name) != 0) continue;
    if (directory.claimedNumbers.count(number) != 0) continue;  // never opened: the entry wins
    if (IsConsole(name, consoles)) continue;
    if (!IsRealSerialDevice(ttyClass + "/" + name, name)) continue;
    ports.push_back({number, devRoot + "/" + name, name, name});
  }
  return ports;
}

// --- Port list ---------------------------------------------------------------

struct PortList {
  std::mutex lock;
  std::vector<uint8_t> ports;
};

PortList& ThePortList() {
  static PortList list;
  return list;
}

int RefreshLocked(PortList& list) {
  std::vector<int> found;
  if (EnumerateComPorts(found) < 0) {
    found.resize(kHighestPort);
    std::iota(found.begin(), found.end(), 1);
  } else {
    std::stable_sort(found.begin(), found.end());
  }
  list.ports.clear();
  for (const int number : found) list.ports.push_back(static_cast<uint8_t>(number));
  return static_cast<int>(list.ports.size());
}

}  // namespace

int EnumeratePresentPorts(std::vector<PresentPort>& found) {
  found.clear();
  const Roots current = CurrentRoots();
  const auto directory = ReadPortDirectory(PortDirectory(), current.dev);
  const auto sysfs =
      ReadSysfsPorts(current.sysfs, current.dev, directory.value_or(DirectoryPorts{}));
  if (!directory && !sysfs) return -1;
  // A device under /dev that sysfs does not know (a pseudo-terminal) has no
  // tty entry to describe it.
  if (directory) {
    for (PresentPort port : directory->ports) {
      if (!port.ttyName.empty() && !LinkExists(current.sysfs + "/class/tty/" + port.ttyName))
        port.ttyName.clear();
      found.push_back(std::move(port));
    }
  }
  if (sysfs) found.insert(found.end(), sysfs->begin(), sysfs->end());
  return static_cast<int>(found.size());
}

int EnumerateComPorts(std::vector<int>& found) {
  std::vector<PresentPort> ports;
  const int count = EnumeratePresentPorts(ports);
  found.clear();
  for (const PresentPort& port : ports) found.push_back(port.number);
  return count;
}

std::string EnumerationSysfsRoot() { return CurrentRoots().sysfs; }

int RefreshPortList() {
  PortList& list = ThePortList();
  std::lock_guard<std::mutex> lock(list.lock);
  return RefreshLocked(list);
}

std::vector<int> PortsToSearch() {
  PortList& list = ThePortList();
  std::lock_guard<std::mutex> lock(list.lock);
  RefreshLocked(list);
  return std::vector<int>(list.ports.begin(), list.ports.end());
}

std::vector<uint8_t> CurrentPortList() {
  PortList& list = ThePortList();
  std::lock_guard<std::mutex> lock(list.lock);
  return list.ports;
}

void SetEnumerationRootsForTesting(std::string sysfsRoot, std::string devRoot) {
  std::lock_guard<std::mutex> lock(rootsLock);
  roots.sysfs = sysfsRoot.empty() ? std::string(kDefaultSysfsRoot) : std::move(sysfsRoot);
  roots.dev = devRoot.empty() ? std::string(kDefaultDevRoot) : std::move(devRoot);
}
