// SPDX-License-Identifier: MIT
// Writing a whole file into a folder that other users may write too: the
// settings store's folder is shared with a group, and the writer may be
// root. Nothing here follows a name someone else could have replaced. The
// new file is made under a fresh name with O_EXCL | O_NOFOLLOW; its owner,
// mode and bytes are set through its own descriptor; only then is it moved to
// its name, a step that replaces a name and never follows one.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

enum class Placement {
  kReplace,     // over whatever is under the name
  kCreateOnly,  // only where nothing is
};

enum class PlaceResult {
  kPlaced,
  kNameTaken,          // kCreateOnly, and something is under the name already
  kReplacedMeanwhile,  // the name holds something else than the file written:
                       // another user changed the folder at that very moment
  kFailed,             // `error` holds the system's error number
};

struct Placed {
  PlaceResult result;
  int error = 0;
};

inline constexpr uid_t kKeepOwner = static_cast<uid_t>(-1);
inline constexpr gid_t kKeepGroup = static_cast<gid_t>(-1);

// Writes `bytes` as `name` in the folder open as `folderFd`, with `mode`
// (permission bits only) and, unless kept, `owner` and `group`. The file is
// synced before it takes the name; the folder is not (the caller decides when).
// On failure the fresh name is removed again and nothing else was changed.
Placed PlaceFileAt(int folderFd, const std::string& name, std::string_view bytes, mode_t mode,
                   uid_t owner, gid_t group, Placement how);
