// SPDX-License-Identifier: MIT
// A fixture for tests of the port enumeration: a port directory, a sysfs
// root with an empty tty class and a device root, all in one temporary
// folder, made the enumeration's for the test (SCHEDUTIL_PORT_DIR and the
// enumeration's roots) and put back after it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "port_enumeration.h"
#include "port_names.h"

class FakePortTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/schedutil-ports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(PortDir());
    std::filesystem::create_directories(TtyClass());
    std::filesystem::create_directories(DevRoot());
    if (const char* old = getenv(kPortDirectoryVariable)) savedPortDir_ = old;
    setenv(kPortDirectoryVariable, PortDir().c_str(), 1);
    SetEnumerationRootsForTesting(SysfsRoot(), DevRoot());
  }

  void TearDown() override {
    SetEnumerationRootsForTesting({});
    if (savedPortDir_)
      setenv(kPortDirectoryVariable, savedPortDir_->c_str(), 1);
    else
      unsetenv(kPortDirectoryVariable);
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  std::string PortDir() const { return root_ + "/ports"; }
  std::string SysfsRoot() const { return root_ + "/sys"; }
  std::string TtyClass() const { return SysfsRoot() + "/class/tty"; }
  std::string DevRoot() const { return root_ + "/dev"; }

  // A stand-in for a device node: only its existence matters here.
  std::string AddDevice(const std::string& name) {
    const std::string path = DevRoot() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path).put('\n');
    return path;
  }

  std::string root_;
  std::optional<std::string> savedPortDir_;
};
