/*
 * Creates a temporary file in the target's own directory, fills it, and puts it in the target's
 * place with one rename. The order matters: the bytes are synced and the descriptor closed before
 * the rename, so the target's name never moves to contents still waiting to be written. A failure
 * after creation removes the temporary file and reports through Fail.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Fail(std::string* error, const std::string& what, int code) {
  if (error) *error = what + ": " + std::strerror(code);
  return false;
}

// The umask can only be read by setting it, so it is zero for a moment before being put back.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
  // Beside the target, so the rename stays within one file system.
  std::vector<char> temporary(path.begin(), path.end());
  static constexpr char kSuffix[] = ".XXXXXX";
  // sizeof counts the terminating NUL, which mkstemp needs; it then overwrites the six X's in
  // place.
  temporary.insert(temporary.end(), kSuffix, kSuffix + sizeof kSuffix);
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return Fail(error, "cannot create a file beside " + path, errno);
  const std::string temporaryPath(temporary.data());
  auto abandon = [&](const std::string& what, int code) {
    close(fd);
    unlink(temporaryPath.c_str());
    return Fail(error, what, code);
  };
  // mkstemp makes it 0600; a settings file is an ordinary document.
  if (fchmod(fd, 0666 & ~CurrentUmask()) != 0) return abandon("cannot set the mode of " + temporaryPath, errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write " + temporaryPath, errno);
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) return abandon("cannot write " + temporaryPath + " to the disk", errno);
  // This path unlinks directly, because abandon would close fd a second time.
  if (close(fd) != 0) {
    const int code = errno;
    unlink(temporaryPath.c_str());
    return Fail(error, "cannot write " + temporaryPath, code);
  }
  if (rename(temporaryPath.c_str(), path.c_str()) != 0) {
    const int code = errno;
    unlink(temporaryPath.c_str());
    return Fail(error, "cannot replace " + path, code);
  }
  return true;
}
