// SPDX-License-Identifier: MIT
// SettingsKey: one open key of the machine-wide settings store, with the
// registry's five operations that the language setting needs. The store is
// the file of settings_file.h (format in settings_format.h); key paths and
// value names are those the registry would use.
//
// Results follow the registry: true on success, and `lastError` holds one of
// registry_status.h. Sizes are those the registry would report for the text
// as UTF-16:
//   - ReadString: lastSize = (UTF-16 length + 1) * 2 bytes, the terminating
//     NUL included; 2 for "Name="""; 0 for "Name=" (a value with no data).
//     lastType = 1 (REG_SZ); both 0 after a failure.
//   - WriteString: lastSize = UTF-16 length + 1 characters, lastType = 1,
//     whatever the status. Refused in readOnly mode with nothing touched.
// A WriteString is in the store (visible to every program) when it returns;
// FlushKey makes it durable. It fails with 33 (nothing stored) when another
// program holds the store's lock for longer than kStoreLockWait.
//
// OpenKey never creates a key; it fails with 2 when the store or the key is
// missing, and with 5 when this user may not read the store or, without
// readOnly, may not replace it. A text is stored up to its first NUL.
//
// Thread safety: an object is used by one thread; objects in any number of
// threads and processes may share the store (see settings_file.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class RootKey : uint32_t { kLocalMachine = 0x80000002u };
// The store is machine-wide: the local-machine root is the only one.
inline constexpr RootKey HKEY_LOCAL_MACHINE = RootKey::kLocalMachine;

class SettingsKey {
 public:
  // The store's path is taken now (SettingsStorePath).
  SettingsKey(RootKey root, bool readOnly);
  ~SettingsKey();  // CloseKey
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  // Opens `path` below the current key; `keyPath` keeps the path as given,
  // one trailing backslash included. A failed open leaves the current key.
  bool OpenKey(const std::string& path);
  bool ReadString(const std::string& name, std::string& out);
  bool WriteString(const std::string& name, const std::string& text);
  void FlushKey();
  void CloseKey();

  uint32_t lastError = 0;
  int32_t lastType = 0;
  int32_t lastSize = 0;
  std::string keyPath;
  int32_t readOnly;  // nonzero: open for reading only, every change refused

 private:
  std::optional<std::string> currentKey_;  // "" is the root; none once closed
  std::string storePath_;
};
