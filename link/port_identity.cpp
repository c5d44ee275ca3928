// SPDX-License-Identifier: MIT
#include "port_identity.h"

#include <dirent.h>

#include <cstdlib>
#include <vector>

#include "port_enumeration.h"
#include "port_names.h"

namespace {

std::string& TestingDirectory() {
  static std::string directory;
  return directory;
}

std::string StableNameDirectory() {
  return TestingDirectory().empty() ? kStableNameDirectory : TestingDirectory();
}

std::string Resolved(const std::string& path) {
  if (path.empty()) return {};
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// The by-id link that leads to `device`; the first by name, so the choice
// does not depend on directory order. A directory of thousands is not ours.
std::string StableLinkOf(const std::string& device) {
  constexpr int kMostEntries = 4096;
  const std::string directory = StableNameDirectory();
  DIR* dir = opendir(directory.c_str());
  if (!dir) return {};
  std::string found;
  int seen = 0;
  while (const dirent* entry = readdir(dir)) {
    if (++seen > kMostEntries) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!found.empty() && name >= found) continue;
    if (Resolved(directory + "/" + name) == device) found = name;
  }
  closedir(dir);
  return found.empty() ? std::string() : directory + "/" + found;
}

// The lowest port present whose device is `device`; what each port opens is
// the enumeration's, so an entry of the port directory claims its number.
int PortOfDevice(const std::string& device) {
  std::vector<PresentPort> present;
  EnumeratePresentPorts(present);
  int lowest = 0;
  for (const PresentPort& port : present)
    if ((lowest == 0 || port.number < lowest) && Resolved(port.path) == device)
      lowest = port.number;
  return lowest;
}

}  // namespace

PortIdentity IdentifyPort(int port) {
  PortIdentity identity;
  identity.port = port;
  identity.path = DevicePathForPort(port);
  identity.device = Resolved(identity.path);
  if (!identity.device.empty()) identity.stableLink = StableLinkOf(identity.device);
  return identity;
}

int PortOfIdentityNow(const PortIdentity& identity) {
  if (identity.stableLink.empty()) {
    const std::string path = DevicePathForPort(identity.port);
    return path == identity.path && !Resolved(path).empty() ? identity.port : 0;
  }
  const std::string device = Resolved(identity.stableLink);
  if (device.empty()) return 0;
  // Most adapters come back where they were.
  if (Resolved(DevicePathForPort(identity.port)) == device) return identity.port;
  return PortOfDevice(device);
}

void SetStableNameDirectoryForTesting(std::string directory) {
  TestingDirectory() = std::move(directory);
}
