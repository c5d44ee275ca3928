// SPDX-License-Identifier: MIT
// A scratch folder for the shell tests, removed with everything in it, and a
// settings store inside it that the code under test finds through
// SCHEDUTIL_SETTINGS.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ShellTestFolder {
 public:
  ShellTestFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "schedutil-shell-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~ShellTestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ShellTestFolder(const ShellTestFolder&) = delete;
  ShellTestFolder& operator=(const ShellTestFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // Writes `bytes` exactly, creating folders on the way.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file.string();
  }

  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

// Points the store at `<folder>/settings.ini` for the life of the object.
class ScopedSettingsStore {
 public:
  explicit ScopedSettingsStore(const ShellTestFolder& folder) : path_(folder / "settings.ini") {
    setenv("SCHEDUTIL_SETTINGS", path_.c_str(), 1);
  }
  ~ScopedSettingsStore() { unsetenv("SCHEDUTIL_SETTINGS"); }
  ScopedSettingsStore(const ScopedSettingsStore&) = delete;
  ScopedSettingsStore& operator=(const ScopedSettingsStore&) = delete;

  const std::string& Path() const { return path_; }
  void Write(const std::string& text) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  }
  std::string Read() const { return ShellTestFolder::Read(path_); }

 private:
  std::string path_;
};
