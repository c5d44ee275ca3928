// SPDX-License-Identifier: MIT
#include "records_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace sim {

// Reads and writes the record table as one raw block of 40 x 64 = 2560 bytes, with no header or
// checksum. Loading checks the size before it copies anything, so a refused file leaves the
// caller's table as it was. Saving goes through a fixed temporary name next to the target, so two
// saves to one path must not overlap.
constexpr size_t kTableBytes = kScheduleCount * kScheduleRecordSize;

bool LoadRecords(const std::string& path, RecordTable* table, bool* found, std::string* error) {
  *found = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return true;
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  if (bytes.size() != kTableBytes) {
    *error = path + " holds " + std::to_string(bytes.size()) + " bytes, not " +
             std::to_string(kTableBytes);
    return false;
  }
  for (size_t i = 0; i < table->size(); ++i)
    std::memcpy((*table)[i].bytes, bytes.data() + i * kScheduleRecordSize, kScheduleRecordSize);
  *found = true;
  return true;
}

bool SaveRecords(const std::string& path, const RecordTable& table, std::string* error) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const ScheduleRecord& record : table)
      out.write(reinterpret_cast<const char*>(record.bytes), kScheduleRecordSize);
    // Pushes buffered bytes out now, so a full disk shows in the stream state before the rename
    // can replace the old file.
    out.flush();
    if (!out) {
      *error = "cannot write " + temporary + ": " + std::strerror(errno);
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot replace " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace sim
