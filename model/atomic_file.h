// SPDX-License-Identifier: MIT
// Writing a file so that it is either all there or not changed at all: the
// bytes go to a new file beside it, which is synced and then renamed over the
// target, and the folder is synced after the rename. A failed export never
// leaves half a file under the chosen name.
#pragma once

#include <string>
#include <string_view>

// True on success; otherwise false with the system's words in `error` (if
// given), the target untouched and no temporary file left behind.
//
// A new file gets mode 0666 less the umask, as a plainly created file would
// (the umask is never changed: it belongs to every thread). A file of this
// user's that is replaced keeps its permission bits; another user's does not
// lend them. A symbolic link under the name is replaced by the file itself,
// and the file it pointed to is left as it was.
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* error = nullptr);
