// SPDX-License-Identifier: MIT
#include "settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "settings_image.h"

namespace {

// Up to `limit` + 1 bytes of the file open as `fd`, so that a larger file
// shows; false on a read error.
bool ReadUpTo(int fd, size_t limit, std::string& text) {
  char chunk[65536];
  while (text.size() <= limit) {
    const size_t room =
        limit + 1 - text.size() < sizeof chunk ? limit + 1 - text.size() : sizeof chunk;
    const ssize_t n = read(fd, chunk, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

SettingsFile ReadSettingsFile(const std::string& path) {
  SettingsFile file;
  // Opened once, and checked on that descriptor: a check by name and then an
  // open by name could open a FIFO swapped in between, and wait for ever for
  // a writer. O_NONBLOCK makes opening a FIFO or a device return at once; a
  // link is followed, since a user may well keep a link to a settings file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    file.error = SettingsFileError::kUnreadable;
    return file;
  }
  struct stat info {};
  std::string text;
  const bool read =
      fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadUpTo(fd, kSettingsFileLimit, text);
  close(fd);
  if (!read) {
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
  } else if (const std::optional<OverlongSendString> overlong =
                 FindOverlongSendString(file.image)) {
    file.error = SettingsFileError::kSendStringTooLong;
    file.overlong = *overlong;
  }
  return file;
}
