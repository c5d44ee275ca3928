// SPDX-License-Identifier: MIT
// The settings store's file: where it lives, reading it, replacing it.
//
// Concurrency: readers take no lock. A writer never changes the file in
// place: it writes a complete new store beside it, syncs it and renames it
// over the old one, so a reader sees the old or the new store, never a mix,
// and a crash leaves one of the two. Writers in any number of processes take
// an exclusive flock on the store's folder for the whole read-modify-write,
// so none of them loses another's value. (The lock cannot sit on the store
// itself: the rename gives every write a new file. No lock file is ever
// created.) The lock is tried without blocking for at most kStoreLockWait;
// a writer that does not get it stores nothing and reports
// kRegistryLockViolation.
//
// A store that is a symbolic link is read but never written (access denied):
// its folder is shared with a group, and the writer may be root. So an update
// works through the folder's descriptor (shared_folder_file.h): it reads the
// store without following a link, and the new store takes the permission
// bits and (for root) the owner of the file it read, whatever the name
// points to by the time it is replaced.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "settings_format.h"

inline constexpr const char* kDefaultSettingsStorePath = "/var/lib/schedutil/settings.ini";
inline constexpr size_t kSettingsStoreLimit = 4u << 20;  // bytes; larger is not ours
// How long a writer waits for another's lock before it gives up.
inline constexpr std::chrono::milliseconds kStoreLockWait{300};

// $SCHEDUTIL_SETTINGS when set and not empty, else kDefaultSettingsStorePath.
std::string SettingsStorePath();

// Status codes are those of registry_status.h.
struct StoreText {
  uint32_t status;
  std::string text;
};
StoreText ReadStore(const std::string& path);

// Success when this user may replace the store: the file and its folder are
// writable. Access denied otherwise.
uint32_t CheckStoreWritable(const std::string& path);

// Under the lock: reads the store, lets `change` edit it and, when it reports
// success, replaces the store with the result. Returns the first failure;
// kRegistryLockViolation when another program held the lock throughout
// kStoreLockWait.
uint32_t UpdateStore(const std::string& path,
                     const std::function<uint32_t(SettingsDocument&)>& change);

// Makes the last replacement survive a power cut: syncs the store's folder,
// which holds the rename.
void SyncStore(const std::string& path);
