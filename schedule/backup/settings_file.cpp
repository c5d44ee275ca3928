/*
 * Loads a settings file in stages and reports the first that fails: file type, reading, size,
 * Intel HEX parsing, then send-string lengths. The image is filled only once the size check has
 * passed.
 */
#include "settings_file.h"

#include <sys/stat.h>

#include <fstream>

#include "settings_image.h"

SettingsFile ReadSettingsFile(const std::string& path) {
  SettingsFile file;
  // Only a regular file: a FIFO or a device would block or never end.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    file.error = SettingsFileError::kUnreadable;
    return file;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) {
    // One byte past the limit, so an oversized file shows itself without being read whole.
    text.resize(kSettingsFileLimit + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
  }
  // A file shorter than the buffer sets both fail and eof, which is the normal case; a failed open
  // sets no eof.
  if (!in && !in.eof()) {
    file.error = SettingsFileError::kUnreadable;
    return file;
  }
  if (text.size() > kSettingsFileLimit) {
    file.error = SettingsFileError::kTooLarge;
    return file;
  }
  file.image = ReadIntelHex(text, kSettingsImageSize);
  if (file.image.error != HexError::kNone) {
    file.error = SettingsFileError::kNotHex;
  } else if (const std::optional<OverlongSendString> overlong = FindOverlongSendString(file.image)) {
    file.error = SettingsFileError::kSendStringTooLong;
    file.overlong = *overlong;
  }
  return file;
}
