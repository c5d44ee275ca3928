// SPDX-License-Identifier: MIT
// The registry's status codes that the settings store reports in
// SettingsKey::lastError, so callers can compare with the usual numbers.
#pragma once

#include <cstdint>

enum RegistryStatus : uint32_t {
  kRegistrySuccess = 0,
  kRegistryFileNotFound = 2,       // key or value missing, or no store file
  kRegistryAccessDenied = 5,       // the store may not be read, or written in full access
  kRegistryInvalidHandle = 6,      // the key was closed
  kRegistryLockViolation = 33,     // another program held the store locked past kStoreLockWait
  kRegistryInvalidParameter = 87,  // a value name the file cannot hold
  kRegistryBadDatabase = 1009,     // the store is larger than any store we write
  kRegistryCannotRead = 1012,
  kRegistryCannotWrite = 1013,
  kRegistryKeyDeleted = 1018,  // another program removed the key after it was opened
};

// Value types reported in SettingsKey::lastType.
inline constexpr int32_t kRegistryTypeNone = 0;
inline constexpr int32_t kRegistryTypeString = 1;  // REG_SZ
