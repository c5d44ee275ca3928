// SPDX-License-Identifier: MIT
#include "settings_key.h"

#include "registry_status.h"
#include "settings_format.h"
#include "settings_store.h"
#include "utf8.h"

namespace {

// Holds only a key path between calls, never a parsed document: each open or read loads the store
// again and a write goes through UpdateStore, so other programs' changes are picked up. An object
// starts at the root, where no value can be read or written, and OpenKey moves it down. After
// CloseKey nothing sets a path again, so later opens, too, fail with an invalid handle.
std::string UpToFirstNul(const std::string& text) { return text.substr(0, text.find('\0')); }

// A missing key is reported before write access is looked at. The answer holds for this moment
// only.
uint32_t OpenStatus(const std::string& storePath, const std::string& key, bool readOnly) {
  const StoreText store = ReadStore(storePath);
  if (store.status != kRegistrySuccess) return store.status;
  if (!SettingsDocument(store.text).HasKey(key)) return kRegistryFileNotFound;
  return readOnly ? kRegistrySuccess : CheckStoreWritable(storePath);
}

}  // namespace

SettingsKey::SettingsKey(RootKey, bool readOnlyAccess)
    : readOnly(readOnlyAccess ? 1 : 0),
      currentKey_(std::string()),
      storePath_(SettingsStorePath()) {}

SettingsKey::~SettingsKey() { CloseKey(); }

bool SettingsKey::OpenKey(const std::string& path) {
  keyPath = path;
  lastType = kRegistryTypeNone;
  lastSize = 0;
  if (!currentKey_) {
    lastError = kRegistryInvalidHandle;
    return false;
  }
  // Opens go deeper each time: after SOFTWARE, opening Maker looks for SOFTWARE\Maker.
  const std::string wanted = JoinKeyPath(*currentKey_, path);
  lastError = OpenStatus(storePath_, wanted, readOnly != 0);
  if (lastError != kRegistrySuccess) return false;
  currentKey_ = wanted;
  return true;
}

bool SettingsKey::ReadString(const std::string& name, std::string& out) {
  out.clear();
  lastType = kRegistryTypeNone;
  lastSize = 0;
  if (!currentKey_) {
    lastError = kRegistryInvalidHandle;
    return false;
  }
  const StoreText store = ReadStore(storePath_);
  lastError = store.status;
  if (lastError != kRegistrySuccess) return false;
  const SettingsDocument document(store.text);
  // The key existed when it was opened, so its absence now means deleted; a missing value gives
  // file not found instead.
  if (!document.HasKey(*currentKey_)) {
    lastError = kRegistryKeyDeleted;
    return false;
  }
  // The root holds no values.
  const auto value = currentKey_->empty() ? std::nullopt : document.FindValue(*currentKey_, name);
  if (!value) {
    lastError = kRegistryFileNotFound;
    return false;
  }
  // Anyone who may write the store may write anything: hand on valid UTF-8
  // only, read the way the registry reads a string, up to its first NUL.
  out = UpToFirstNul(SanitizeUtf8(value->text));
  lastType = kRegistryTypeString;
  // Counted on the cleaned and cut text: "abc" gives (3 + 1) * 2 = 8.
  lastSize = value->hasData ? static_cast<int32_t>((Utf16Length(out) + 1) * 2) : 0;
  return true;
}

bool SettingsKey::WriteString(const std::string& name, const std::string& text) {
  // lastError keeps the status of an earlier call here, so only the return value tells of the
  // refusal.
  if (readOnly) return false;
  const std::string stored = UpToFirstNul(text);
  if (!currentKey_) {
    lastError = kRegistryInvalidHandle;
  } else if (currentKey_->empty()) {
    lastError = kRegistryAccessDenied;  // values are never written at the root
  } else if (!IsStorableValueName(name)) {
    lastError = kRegistryInvalidParameter;
  } else {
    const std::string key = *currentKey_;
    // A failure returned from the lambda makes UpdateStore leave the file as it is. The key is
    // looked up again because it may have gone since it was opened.
    lastError = UpdateStore(storePath_, [&](SettingsDocument& document) -> uint32_t {
      if (!document.HasKey(key)) return kRegistryKeyDeleted;
      return document.SetValue(key, name, stored) ? kRegistrySuccess : kRegistryInvalidParameter;
    });
    // The store vanished since the key was opened: so did the key.
    if (lastError == kRegistryFileNotFound) lastError = kRegistryKeyDeleted;
  }
  // Characters, not bytes: "abc" gives 4 here. Only the count uses the cleaned text; the bytes are
  // stored as given.
  lastSize = static_cast<int32_t>(Utf16Length(SanitizeUtf8(stored)) + 1);
  lastType = kRegistryTypeString;
  return lastError == kRegistrySuccess;
}

void SettingsKey::FlushKey() {
  // SyncStore returns nothing, so lastError is unchanged whatever happens.
  if (currentKey_) SyncStore(storePath_);
}

void SettingsKey::CloseKey() { currentKey_.reset(); }
