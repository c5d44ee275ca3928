// SPDX-License-Identifier: MIT
// Finding an adapter again by its lasting name, with a fake port directory,
// fake devices and a fake by-id directory in one temporary directory.
#include "port_identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "port_names.h"

namespace fs = std::filesystem;

namespace {

class PortIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/schedutil-identity-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* dir : {"/ports", "/dev", "/by-id"}) fs::create_directories(root_ + dir);
    if (const char* old = getenv(kPortDirectoryVariable)) savedPortDir_ = old;
    setenv(kPortDirectoryVariable, (root_ + "/ports").c_str(), 1);
    SetStableNameDirectoryForTesting(root_ + "/by-id");
  }

  void TearDown() override {
    SetStableNameDirectoryForTesting({});
    if (savedPortDir_)
      setenv(kPortDirectoryVariable, savedPortDir_->c_str(), 1);
    else
      unsetenv(kPortDirectoryVariable);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A device node stand-in, reached as COM`port`.
  void Plug(const std::string& device, int port) {
    std::ofstream(root_ + "/dev/" + device).put('\n');
    fs::create_symlink(root_ + "/dev/" + device, root_ + "/ports/COM" + std::to_string(port));
  }
  void Unplug(const std::string& device, int port) {
    fs::remove(root_ + "/dev/" + device);
    fs::remove(root_ + "/ports/COM" + std::to_string(port));
  }
  void Name(const std::string& stableName, const std::string& device) {
    const fs::path link = root_ + "/by-id/" + stableName;
    fs::remove(link);
    fs::create_symlink(root_ + "/dev/" + device, link);
  }

  std::string root_;
  std::optional<std::string> savedPortDir_;
};

TEST_F(PortIdentityTest, AnAdapterWithALastingNameIsFoundUnderItsNewNumber) {
  Plug("ttyUSB0", 33);
  Name("usb-Maker_Bridge_A50285BI-if00-port0", "ttyUSB0");
  const PortIdentity identity = IdentifyPort(33);
  EXPECT_EQ(identity.stableLink, root_ + "/by-id/usb-Maker_Bridge_A50285BI-if00-port0");

  // Pulled: udev takes its by-id link away with it.
  Unplug("ttyUSB0", 33);
  fs::remove(root_ + "/by-id/usb-Maker_Bridge_A50285BI-if00-port0");
  EXPECT_EQ(PortOfIdentityNow(identity), 0);

  // Back as ttyUSB1, while another adapter took ttyUSB0's place.
  Plug("ttyUSB0", 33);
  Plug("ttyUSB1", 34);
  Name("usb-Other_Cable_X-if00-port0", "ttyUSB0");
  Name("usb-Maker_Bridge_A50285BI-if00-port0", "ttyUSB1");
  EXPECT_EQ(PortOfIdentityNow(identity), 34);
}

TEST_F(PortIdentityTest, APortWithoutALastingNameIsFoundOnlyUnderItsOwnNumber) {
  Plug("pts-3", 5);
  const PortIdentity identity = IdentifyPort(5);
  EXPECT_TRUE(identity.stableLink.empty());
  EXPECT_EQ(PortOfIdentityNow(identity), 5);
  Unplug("pts-3", 5);
  Plug("pts-4", 6);
  EXPECT_EQ(PortOfIdentityNow(identity), 0);
  Plug("pts-3", 5);
  EXPECT_EQ(PortOfIdentityNow(identity), 5);
  // Without its entry the number opens something else: not the same port.
  Unplug("pts-3", 5);
  std::ofstream(root_ + "/dev/elsewhere").put('\n');
  fs::create_symlink(root_ + "/dev/elsewhere", root_ + "/ports/com05");
  EXPECT_EQ(PortOfIdentityNow(identity), 0);
}

TEST_F(PortIdentityTest, APortWithNoDeviceHasNoIdentity) {
  const PortIdentity identity = IdentifyPort(200);  // no entry, and no device by default
  EXPECT_TRUE(identity.device.empty());
  EXPECT_TRUE(identity.stableLink.empty());
}

}  // namespace
