// SPDX-License-Identifier: MIT
// The ports as the connection list names them, from a fake sysfs tree, a fake
// /dev and a port directory in one temporary folder: USB adapters with their
// names in full, in part and hostile, a built-in UART, a pseudo-terminal,
// and ports this user cannot use (kept out by the mode, or held by another
// program).
#include "port_description.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_port_tree.h"
#include "group_member.h"
#include "lock_holder.h"
#include "loop_thread.h"
#include "port_enumeration.h"
#include "port_names.h"

namespace fs = std::filesystem;

namespace {

const std::string kDash = " \u2014 ";

class PortDescriptions : public FakePortTree {
 protected:
  void SetUp() override {
    FakePortTree::SetUp();
    // Readable by the unprivileged user of the access test.
    chmod(root_.c_str(), 0755);
  }

  // A tty whose class entry leads to `device` (a folder under sys/devices).
  void AddTty(const std::string& name, const std::string& device) {
    const std::string folder = SysfsRoot() + "/devices/" + device;
    fs::create_directories(folder);
    const std::string entry = SysfsRoot() + "/class/tty/" + name;
    fs::create_directories(entry);
    fs::create_directory_symlink(folder, entry + "/device");
  }

  // A USB device with these attributes, and a tty on its first interface
  // (`portLevel`: one folder more for the adapter's own port, as usb-serial
  // drivers have; an ACM modem's tty hangs on the interface itself).
  void AddUsbTty(const std::string& name, const std::map<std::string, std::string>& attributes,
                 bool portLevel = true) {
    const std::string usb = "pci0000:00/usb1/1-" + name;
    fs::create_directories(SysfsRoot() + "/devices/" + usb);
    std::ofstream(SysfsRoot() + "/devices/" + usb + "/idVendor") << "0403\n";
    for (const auto& [attribute, text] : attributes)
      std::ofstream(SysfsRoot() + "/devices/" + usb + "/" + attribute) << text;
    AddTty(name, usb + "/1-1:1.0" + (portLevel ? "/" + name : std::string()));
  }

  std::vector<std::string> Listed() {
    std::vector<std::string> texts;
    for (const PortDescription& port : DescribePresentPorts())
      texts.push_back(PortDescriptionText(port));
    return texts;
  }
};

TEST_F(PortDescriptions, NameEachPortByNumberDeviceAndAdapter) {
  AddUsbTty(
      "ttyUSB0",
      {{"manufacturer", "FTDI\n"}, {"product", "FT232R USB UART\n"}, {"serial", "A50285BI\n"}});
  AddUsbTty("ttyUSB1", {{"product", "CP2102 USB to UART Bridge Controller\n"}});
  AddUsbTty("ttyUSB2", {{"serial", "0001\n"}});
  AddUsbTty("ttyACM0", {{"manufacturer", "Arduino (www.arduino.cc)\n"}}, false);
  AddUsbTty("ttyUSB3", {});                          // no names at all
  AddTty("ttyS1", "platform/serial8250/tty/ttyS1");  // built in, no USB above it
  std::ofstream(SysfsRoot() + "/class/tty/ttyS1/type") << "4\n";
  // A pseudo-terminal reached through the port directory, and a USB adapter
  // renamed there: its default number is then not listed again.
  fs::create_symlink(AddDevice("pts/3"), PortDir() + "/COM5");
  AddUsbTty("ttyUSB4", {{"manufacturer", "Prolific"}});
  fs::create_symlink(AddDevice("ttyUSB4"), PortDir() + "/COM7");

  EXPECT_EQ(Listed(),
            (std::vector<std::string>{
                "COM2" + kDash + "ttyS1",
                "COM5" + kDash + "pts/3",
                "COM7" + kDash + "ttyUSB4" + kDash + "Prolific",
                "COM33" + kDash + "ttyUSB0" + kDash + "FTDI FT232R USB UART (A50285BI)",
                "COM34" + kDash + "ttyUSB1" + kDash + "CP2102 USB to UART Bridge Controller",
                "COM35" + kDash + "ttyUSB2" + kDash + "(0001)",
                "COM36" + kDash + "ttyUSB3",
                "COM65" + kDash + "ttyACM0" + kDash + "Arduino (www.arduino.cc)",
            }));
}

// A device names itself: its words may be huge, hold escape sequences and
// control characters, or be no regular file at all.
TEST_F(PortDescriptions, AHostileAdapterNameIsBoundedAndPrintable) {
  struct Case {
    const char* name;
    std::string manufacturer;
    std::string expected;
  } cases[] = {
      {"huge", std::string(1 << 20, 'A'), std::string(kAttributeShownLength, 'A')},
      {"escape sequences",
       "Evil\x1b[2J\x1b]0;title\x07"
       "Corp\n",
       "Evil[2J]0;titleCorp"},
      {"second line", "First\nrm -rf /\n", "First"},
      {"blanks and tabs", "  Wide \t\t Gap  \n", "Wide Gap"},
      {"bytes above ASCII", "Caf\xc3\xa9\xe2\x80\xae Ltd\n", "Caf Ltd"},
      {"nothing printable", "\x01\x02\x7f\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(SysfsRoot());
    fs::create_directories(SysfsRoot() + "/class/tty");
    AddUsbTty("ttyUSB0", {{"manufacturer", c.manufacturer}, {"product", "\n"}});
    EXPECT_EQ(UsbAdapterText(SysfsRoot(), "ttyUSB0"), c.expected);
  }
  // A FIFO where an attribute should be would block a read: it is passed by.
  fs::remove(SysfsRoot() + "/devices/pci0000:00/usb1/1-ttyUSB0/product");
  ASSERT_EQ(mkfifo((SysfsRoot() + "/devices/pci0000:00/usb1/1-ttyUSB0/product").c_str(), 0644), 0);
  EXPECT_EQ(UsbAdapterText(SysfsRoot(), "ttyUSB0"), "");
}

// The walk up to the USB device stays inside the sysfs tree it was given.
TEST_F(PortDescriptions, TheWalkToTheAdapterStaysInsideSysfs) {
  std::ofstream(root_ + "/idVendor") << "0403\n";
  std::ofstream(root_ + "/manufacturer") << "Outside\n";
  AddTty("ttyS1", "platform/serial8250/tty/ttyS1");
  EXPECT_EQ(UsbAdapterText(SysfsRoot(), "ttyS1"), "");
  EXPECT_EQ(UsbAdapterText(SysfsRoot(), "../../../ttyS1"), "");
}

// Another user, kept out by the mode: the list says why without opening
// the device.
TEST_F(PortDescriptions, APortThisUserMayNotOpenSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a device owned by someone else";
  const group* dialout = getgrnam("dialout");
  if (!dialout) GTEST_SKIP() << "this system has no group dialout";
  struct Case {
    const char* name;
    mode_t mode;
    gid_t group;
    std::string expected;
  } cases[] = {
      {"group may", 0660, dialout->gr_gid,
       "COM1" + kDash + "ttyCOM1" + kDash + "no access: group dialout"},
      {"owner alone", 0600, 0, "COM1" + kDash + "ttyCOM1" + kDash + "no access: mode 0600"},
      {"group may read only", 0640, dialout->gr_gid,
       "COM1" + kDash + "ttyCOM1" + kDash + "no access: mode 0640"},
      {"everyone may", 0666, 0, "COM1" + kDash + "ttyCOM1"},
  };
  const std::string device = AddDevice("ttyCOM1");
  fs::create_symlink(device, PortDir() + "/COM1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chown(device.c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
    EXPECT_EQ(Listed(), std::vector<std::string>{"COM1" + kDash + "ttyCOM1"});  // root may
    GroupMember other(GroupMember::kUser, [this](int ready, int report) {
      std::string text;
      for (const std::string& line : Listed()) text += line + "\n";
      (void)!write(report, text.data(), text.size());
      (void)!write(ready, "r", 1);
    });
    ASSERT_TRUE(other.Started());
    EXPECT_EQ(other.Stop(), c.expected + "\n");
  }
}

TEST_F(PortDescriptions, APortAnotherProgramHoldsNamesIt) {
  const std::string device = AddDevice("pts/7");
  fs::create_symlink(device, PortDir() + "/COM3");
  LockHolder holder(device);
  ASSERT_TRUE(WaitUntil([&] { return !PortProblem(PortEntryPath(3)).empty(); }));
  EXPECT_EQ(Listed(),
            std::vector<std::string>{"COM3" + kDash + "pts/7" + kDash + "held by flock (pid " +
                                     std::to_string(holder.pid) + ")"});
}

TEST(NoAccessText, SaysTheGroupOnlyWhereJoiningItHelps) {
  struct Case {
    mode_t mode;
    std::string expected;
  } cases[] = {
      {S_IFCHR | 0660, "no access: group dialout"},
      {S_IFCHR | 0670, "no access: group dialout"},
      {S_IFCHR | 0620, "no access: mode 0620"},
      {S_IFCHR | 0600, "no access: mode 0600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(NoAccessText({"/dev/ttyS0", c.mode, "dialout", 0, 1000, "someone"}), c.expected);
  }
}

}  // namespace
