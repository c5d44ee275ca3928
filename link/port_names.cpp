#include "port_names.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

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

std::string DevicePathForPort(int portNumber) {
  if (portNumber <= 0) return {};
  const std::string entry = PortEntryPath(portNumber);
  struct stat st;
  // lstat: a dangling link is still the user's choice for this number, and
  // opening it then fails as a missing device should.
  if (lstat(entry.c_str(), &st) == 0) return entry;
  return DefaultDeviceForPort(portNumber);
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
