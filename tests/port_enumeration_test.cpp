// SPDX-License-Identifier: MIT
// Port enumeration against a fake port directory, a fake sysfs tree and a fake
// /dev, all in one temporary directory.
#include "port_enumeration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "fake_port_tree.h"
#include "port_names.h"

namespace fs = std::filesystem;

namespace {

class PortEnumeration : public FakePortTree {
 protected:
  std::string Missing() const { return root_ + "/missing"; }

  void AddComEntry(const std::string& name, const std::string& target) {
    fs::create_symlink(target, PortDir() + "/" + name);
  }
  // An entry with a device of its own, one that sysfs does not know.
  void AddComPort(const std::string& name) { AddComEntry(name, AddDevice("pts-" + name)); }
  void ClearPortDir() {
    for (const auto& entry : fs::directory_iterator(PortDir())) fs::remove(entry.path());
  }

  // One entry of the tty class; `uartType` null leaves out the type file.
  void AddTty(const std::string& name, bool deviceLink, const char* uartType = nullptr) {
    const std::string entry = TtyClass() + "/" + name;
    fs::create_directories(entry);
    if (deviceLink) {
      const std::string device = SysfsRoot() + "/devices/" + name;
      fs::create_directories(device);
      fs::create_directory_symlink(device, entry + "/device");
    }
    if (uartType) std::ofstream(entry + "/type") << uartType << '\n';
  }
  void SetActiveConsoles(const std::string& names) {
    fs::create_directories(TtyClass() + "/console");
    std::ofstream(TtyClass() + "/console/active") << names << '\n';
  }

  // What EnumerateComPorts finds, sorted; its result must be the count.
  std::vector<int> Enumerated() {
    std::vector<int> found{-99};
    const int count = EnumerateComPorts(found);
    EXPECT_EQ(count, static_cast<int>(found.size()));
    std::sort(found.begin(), found.end());
    return found;
  }
};

using PortBytes = std::vector<uint8_t>;

TEST_F(PortEnumeration, PortsOfBothSourcesAreTriedInAscendingOrder) {
  AddComPort("COM10");
  AddComPort("COM4");
  AddTty("ttyS2", true, "4");  // COM3

  EXPECT_EQ(RefreshPortList(), 3);
  EXPECT_EQ(CurrentPortList(), (PortBytes{3, 4, 10}));
}

TEST_F(PortEnumeration, DirectoryEntryMustBeComFollowedByDigits) {
  struct Case {
    const char* name;
    std::vector<int> expected;
  } cases[] = {
      {"COM3", {3}},   {"com5", {5}},
      {"cOm12", {12}}, {"COM255", {255}},
      {"COM", {}},     {"COM3A", {}},
      {"COMX", {}},    {"LPT1", {}},
      {"COM-1", {}},   {"XCOM1", {}},
      {"COM0", {}},    {"COM256", {}},
      {"COM300", {}},  {"COM99999999999999999999", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPortDir();
    AddComPort(c.name);
    EXPECT_EQ(Enumerated(), c.expected);
  }
}

TEST_F(PortEnumeration, DanglingDirectoryEntryIsSkipped) {
  AddComEntry("COM8", DevRoot() + "/ttyUSB7");  // unplugged
  AddComPort("COM9");

  EXPECT_EQ(Enumerated(), (std::vector<int>{9}));
}

TEST_F(PortEnumeration, SysfsListsOnlyPortsAUserCouldMean) {
  struct Case {
    const char* name;
    bool deviceLink;
    const char* uartType;
    int port;  // what the name maps to
    bool listed;
  } cases[] = {
      {"ttyS0", true, "4", 1, false},     // the kernel console
      {"ttyS1", true, "4", 2, true},      // a 16550A
      {"ttyS2", true, "0", 3, false},     // slot without a UART
      {"ttyS3", true, "0", 4, false},     // slot without a UART
      {"ttyS4", true, nullptr, 5, true},  // type unknown: not ruled out
      {"ttyUSB0", true, nullptr, 33, true},
      {"ttyUSB1", true, nullptr, 34, false},  // a USB serial console
      {"ttyACM1", true, nullptr, 66, true},
      {"ttyUSB3", false, nullptr, 36, false},  // no device behind it
      {"ttyS40", true, "4", 0, false},         // beyond the default mapping
      {"tty1", false, nullptr, 0, false},      // virtual console
      {"ttyp0", false, nullptr, 0, false},     // legacy pseudo-terminal
      {"ptmx", false, nullptr, 0, false},
  };
  SetActiveConsoles("tty0 ttyS0 ttyUSB1");
  std::vector<int> expected;
  for (const auto& c : cases) {
    AddTty(c.name, c.deviceLink, c.uartType);
    if (c.listed) expected.push_back(c.port);
  }
  std::sort(expected.begin(), expected.end());

  const std::vector<int> found = Enumerated();
  EXPECT_EQ(found, expected);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::count(found.begin(), found.end(), c.port), c.listed ? 1 : 0);
  }
}

TEST_F(PortEnumeration, DeviceNamedInBothSourcesIsListedOnceUnderItsDirectoryNumber) {
  AddTty("ttyUSB0", true);
  const std::string device = AddDevice("ttyUSB0");
  fs::create_directories(DevRoot() + "/serial/by-id");
  fs::create_symlink("../../ttyUSB0", DevRoot() + "/serial/by-id/usb-FTDI_FT232R-if00-port0");
  struct Case {
    const char* name;
    const char* entry;
    std::string target;
    std::vector<int> expected;
  } cases[] = {
      {"direct link", "COM33", device, {33}},
      {"renamed through a by-id link",
       "COM5",
       DevRoot() + "/serial/by-id/usb-FTDI_FT232R-if00-port0",
       {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPortDir();
    AddComEntry(c.entry, c.target);
    EXPECT_EQ(Enumerated(), c.expected);
  }
}

// A number is opened through its directory entry whenever one exists
// (DevicePathForPort), so a sysfs device of the same default number could
// never be reached: listing it too would only try the entry twice.
TEST_F(PortEnumeration, ANumberWithADirectoryEntryIsListedOnceForTheEntry) {
  AddTty("ttyS6", true, "4");  // the machine's seventh UART: COM7 by default
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>>
        entries;  // name, target ("" for its own device)
    std::vector<int> expected;
    bool sevenOpensAnEntry;
  } cases[] = {
      {"entry for another device", {{"COM7", ""}}, {7}, true},
      {"entry spelled another way", {{"com07", ""}}, {7}, true},
      {"entry for an unplugged device", {{"COM7", "unplugged"}}, {}, true},
      {"entry of another number", {{"COM8", ""}}, {7, 8}, false},
      {"no entry", {}, {7}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPortDir();
    for (const auto& [name, target] : c.entries)
      AddComEntry(name, target.empty() ? AddDevice("pts-" + name) : DevRoot() + "/" + target);
    EXPECT_EQ(Enumerated(), c.expected);
    EXPECT_EQ(DevicePathForPort(7).rfind(PortDir() + "/", 0) == 0, c.sevenOpensAnEntry);
  }
}

TEST_F(PortEnumeration, AllPortsAreTriedOnlyWhenNeitherSourceCanBeRead) {
  PortBytes everyPort(255);
  std::iota(everyPort.begin(), everyPort.end(), 1);
  struct Case {
    const char* name;
    bool portDirReadable;
    bool sysfsReadable;
    int count;
    PortBytes list;
  } cases[] = {
      {"neither", false, false, -1, everyPort},
      {"empty port directory only", true, false, 0, {}},
      {"empty sysfs only", false, true, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv(kPortDirectoryVariable, (c.portDirReadable ? PortDir() : Missing()).c_str(), 1);
    SetEnumerationRootsForTesting(c.sysfsReadable ? SysfsRoot() : Missing(), DevRoot());
    std::vector<int> found{1};
    EXPECT_EQ(EnumerateComPorts(found), c.count);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(RefreshPortList(), static_cast<int>(c.list.size()));
    EXPECT_EQ(CurrentPortList(), c.list);
  }
}

// Each pass of the search enumerates afresh: a port plugged in since the
// last pass is asked in the next one, in its place by number.
TEST_F(PortEnumeration, EachPassOfTheSearchTakesAFreshAscendingList) {
  EXPECT_TRUE(PortsToSearch().empty());
  AddComPort("COM4");
  AddComPort("COM3");
  EXPECT_EQ(PortsToSearch(), (std::vector<int>{3, 4}));
  AddComPort("COM1");
  EXPECT_EQ(PortsToSearch(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(CurrentPortList(), (PortBytes{1, 3, 4}));
}

}  // namespace

// What a user may type in the connection list as a port.
TEST(PortNumberOfTarget, ReadsComNamesAndBareNumbersOnly) {
  const struct {
    const char* typed;
    int port;
  } cases[] = {
      {"COM4", 4},   {"com4", 4},     {"Com04", 4},     {"4", 4},     {" 12 ", 12},
      {"\t7", 7},    {"COM0", 0},     {"0", 0},         {"", 0},      {"  ", 0},
      {"COM", 0},    {"COM4x", 0},    {"4x", 0},        {"-4", 0},    {"+4", 0},
      {"SERIAL", 0}, {"10.0.0.5", 0}, {"host:4001", 0}, {"COM 4", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PortNumberOfTarget(c.typed), c.port) << '"' << c.typed << '"';
}
