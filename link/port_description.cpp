// SPDX-License-Identifier: MIT
#include "port_description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "port_enumeration.h"
#include "port_holders.h"

namespace {

constexpr const char* kSeparator = " \u2014 ";
// A tty sits a few levels below its USB device (interface, then the
// adapter's own port); a tree deeper than this is not one the kernel made.
constexpr int kMostLevelsUpToUsb = 8;

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool IsUsbDevice(const std::string& folder) {
  struct stat info {};
  return stat((folder + "/idVendor").c_str(), &info) == 0;
}

// Printable ASCII of the first line, blanks run together, both ends trimmed,
// at most kAttributeShownLength characters: a device names itself, and a
// name with escape sequences or a megabyte of text must not reach the list.
std::string PrintableLine(const std::string& raw) {
  std::string shown;
  bool blank = false;
  for (const char c : raw) {
    if (c == '\n' || c == '\0') break;
    if (c == ' ' || c == '\t') {
      blank = !shown.empty();
      continue;
    }
    if (c < 0x21 || c > 0x7E) continue;
    if (blank) shown += ' ';
    blank = false;
    shown += c;
    if (shown.size() >= kAttributeShownLength) break;
  }
  return shown;
}

// Sysfs gives attributes as regular files; anything else (a FIFO would
// block the read) is not one.
std::string ReadAttribute(const std::string& folder, const char* name) {
  const int fd =
      open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    text.resize(kAttributeReadLimit);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t got = read(fd, text.data() + done, text.size() - done);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    text.resize(done);
  }
  close(fd);
  return PrintableLine(text);
}

// The USB device above the tty's device, staying inside the sysfs tree.
std::optional<std::string> UsbDeviceAbove(const std::string& sysfsRoot, const std::string& tty) {
  const std::string root = ResolvedPath(sysfsRoot);
  std::string folder = ResolvedPath(sysfsRoot + "/class/tty/" + tty + "/device");
  if (root.empty() || folder.empty()) return std::nullopt;
  for (int level = 0; level <= kMostLevelsUpToUsb; ++level) {
    if (folder.size() <= root.size() + 1 || folder.compare(0, root.size() + 1, root + "/") != 0)
      return std::nullopt;
    if (IsUsbDevice(folder)) return folder;
    folder.erase(folder.rfind('/'));
  }
  return std::nullopt;
}

std::string HeldByText(const PortHolders& holders) {
  std::string text = "held by ";
  for (size_t i = 0; i < holders.names.size(); ++i) text += (i ? ", " : "") + holders.names[i];
  return text;
}

}  // namespace

std::string UsbAdapterText(const std::string& sysfsRoot, const std::string& ttyName) {
  if (ttyName.empty() || ttyName.find('/') != std::string::npos) return {};
  const std::optional<std::string> usb = UsbDeviceAbove(sysfsRoot, ttyName);
  if (!usb) return {};
  std::string text = ReadAttribute(*usb, "manufacturer");
  const std::string product = ReadAttribute(*usb, "product");
  if (!product.empty()) text += (text.empty() ? "" : " ") + product;
  const std::string serial = ReadAttribute(*usb, "serial");
  if (!serial.empty()) text += (text.empty() ? "(" : " (") + serial + ")";
  return text;
}

std::string NoAccessText(const DeviceAccess& access) {
  // Joining the group helps only where the group may read and write.
  if ((access.mode & S_IRGRP) && (access.mode & S_IWGRP))
    return "no access: group " + access.groupName;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(access.mode & 07777));
  return std::string("no access: mode ") + mode;
}

std::string PortProblem(const std::string& path) {
  // access(2) with the effective ids: what an open by this process would meet.
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM)) {
    if (const std::optional<DeviceAccess> access = ReadDeviceAccess(path))
      return NoAccessText(*access);
    return "no access";
  }
  // The lock table only: the walk over every process costs seconds.
  const PortHolders holders = FindPortHolders(path, std::chrono::milliseconds::zero());
  return holders.names.empty() ? std::string() : HeldByText(holders);
}

std::vector<PortDescription> DescribePresentPorts() {
  std::vector<PresentPort> present;
  if (EnumeratePresentPorts(present) < 0) return {};
  std::stable_sort(present.begin(), present.end(),
                   [](const PresentPort& a, const PresentPort& b) { return a.number < b.number; });
  const std::string sysfsRoot = EnumerationSysfsRoot();
  std::vector<PortDescription> described;
  for (const PresentPort& port : present) {
    if (!described.empty() && described.back().number == port.number) continue;
    described.push_back({port.number, port.device, UsbAdapterText(sysfsRoot, port.ttyName),
                         PortProblem(port.path)});
  }
  return described;
}

std::string PortDescriptionText(const PortDescription& port) {
  std::string text = "COM" + std::to_string(port.number);
  for (const std::string* part : {&port.device, &port.adapter, &port.problem})
    if (!part->empty()) text += kSeparator + *part;
  return text;
}
