// Writing a file so that it is either all there or not changed at all: the
// bytes go to a new file beside it, which is synced and then renamed over the
// target. A failed export never leaves half a file under the chosen name.
#pragma once

#include <string>
#include <string_view>

// True on success; otherwise false with the system's words in `error` (if
// given), the target untouched and no temporary file left behind. The new
// file gets mode 0666 less the umask, as a plainly created file would.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);
