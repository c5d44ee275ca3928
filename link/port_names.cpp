// SPDX-License-Identifier: MIT
#include "port_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

struct DeviceBlock {
  const char* prefix;
  int firstPort;
};

constexpr int kBlockSize = 32;
constexpr DeviceBlock kBlocks[] = {{"ttyS", 1}, {"ttyUSB", 33}, {"ttyACM", 65}};

}  // namespace

std::string PortDirectory() {
  const char* dir = std::getenv(kPortDirectoryVariable);
  return (dir && *dir) ? std::string(dir) : std::string(kDefaultPortDirectory);
}

std::string PortEntryPath(int portNumber) {
  return PortDirectory() + "/COM" + std::to_string(portNumber);
}

std::string DefaultDeviceForPort(int portNumber) {
  for (const auto& block : kBlocks) {
    if (portNumber >= block.firstPort && portNumber < block.firstPort + kBlockSize)
      return std::string("/dev/") + block.prefix + std::to_string(portNumber - block.firstPort);
  }
  return {};
}

int PortNumberOfEntryName(const std::string& name) {
  if (name.size() <= 3 || strncasecmp(name.c_str(), "COM", 3) != 0) return 0;
  long long number = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + (name[i] - '0');
    if (number > INT_MAX) number = INT_MAX;
  }
  return static_cast<int>(number);
}

namespace {

// An entry spelled another way ("com5", "COM05"), found by scanning; the
// names are sorted so the choice does not depend on directory order.
std::string FindSpelledEntry(const std::string& directory, int portNumber) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return {};
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(dir)) {
    if (PortNumberOfEntryName(entry->d_name) == portNumber) matches.emplace_back(entry->d_name);
  }
  closedir(dir);
  if (matches.empty()) return {};
  return directory + "/" + *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::string DevicePathForPort(int portNumber) {
  if (portNumber <= 0) return {};
  const std::string entry = PortEntryPath(portNumber);
  struct stat st;
  // lstat: a dangling link is still the user's choice for this number, and
  // opening it then fails as a missing device should.
  if (lstat(entry.c_str(), &st) == 0) return entry;
  const std::string spelled = FindSpelledEntry(PortDirectory(), portNumber);
  if (!spelled.empty()) return spelled;
  return DefaultDeviceForPort(portNumber);
}

std::string DeviceNameOfPort(int portNumber) {
  const std::string path = DevicePathForPort(portNumber);
  if (path.empty()) return {};
  // udev's by-id names and the port directory's entries are chains of links.
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string device(resolved);
  std::free(resolved);
  constexpr std::string_view kDev = "/dev/";
  if (device.starts_with(kDev)) device.erase(0, kDev.size());
  return device;
}

int PortForDefaultDevice(const std::string& deviceName) {
  for (const auto& block : kBlocks) {
    const size_t prefixLength = std::strlen(block.prefix);
    if (deviceName.compare(0, prefixLength, block.prefix) != 0) continue;
    const std::string digits = deviceName.substr(prefixLength);
    // "ttyUSB1" also starts with "ttyS": only an all-digit rest is this block's.
    if (digits.empty() || digits.size() > 2) continue;
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (digits.size() > 1 && digits[0] == '0') continue;
    const int index = std::stoi(digits);
    if (index >= kBlockSize) return 0;
    return block.firstPort + index;
  }
  return 0;
}

int PortNumberOfTarget(std::string target) {
  const size_t first = target.find_first_not_of(" \t");
  if (first == std::string::npos) return 0;
  target = target.substr(first, target.find_last_not_of(" \t") - first + 1);
  if (std::all_of(target.begin(), target.end(), [](char c) { return c >= '0' && c <= '9'; }))
    target = "COM" + target;
  return PortNumberOfEntryName(target);
}
