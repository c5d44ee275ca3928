// SPDX-License-Identifier: MIT
// The settings file's Intel HEX reader fed arbitrary text. A refused file
// must give nothing; an accepted one must stay within the image, name the
// line of every byte it gives, and its image written out again must read
// back the same. An accepted file then goes through what an import does
// with it: the send-string check, and the preview, in which every write
// has a line and every line shows a change.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "change_words.h"
#include "intel_hex.h"
#include "record_writes.h"
#include "settings_image.h"

namespace {

constexpr size_t kCapacity = 2560;

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

void CheckOverlongSendString(const HexImage& read) {
  const std::optional<OverlongSendString> found = FindOverlongSendString(read);
  if (!found) return;
  const size_t at =
      static_cast<size_t>(found->entry - 1) * kScheduleRecordSize + kOffsetPayloadLength;
  Require(found->entry >= 1 && found->entry <= kScheduleCount && read.covered[at]);
  Require(read.bytes[at] == found->length && found->length > kPayloadCapacity &&
          found->length < 0xFF);
  Require(read.lineOf[at] == found->line);
}

// Each line of one entry: "#NN erased", or "#NN <what> <before> → <after>"
// with the two sides different.
void CheckPreviewLines(const std::vector<std::string>& lines, const ScheduleRecord& wanted) {
  const ChangeWords words;
  const std::string arrow = " \u2192 ";
  if (IsErased(wanted)) {
    Require(lines.size() == 1 && lines[0].substr(4) == words.cleared);
    return;
  }
  const std::string whats[] = {words.weekdays,  words.time,      words.start,
                               words.action,    words.baud,      words.lineFormat,
                               words.replyTime, words.sendCount, words.payload};
  for (const std::string& line : lines) {
    const std::string rest = line.substr(4);
    const size_t at = rest.find(arrow);
    Require(at != std::string::npos);
    size_t before = std::string::npos;
    for (const std::string& what : whats)
      if (rest.compare(0, what.size() + 1, what + ' ') == 0) before = what.size() + 1;
    Require(before != std::string::npos && before <= at);
    Require(rest.substr(before, at - before) != rest.substr(at + arrow.size()));
  }
}

void CheckPreview(const HexImage& read) {
  // The controller's side: each entry the file's next one, an erased entry
  // where the file gives nothing, so that both sides vary with the input.
  ScheduleTable current;
  for (int k = 0; k < kScheduleCount; ++k) {
    const size_t from = static_cast<size_t>((k + 1) % kScheduleCount) * kScheduleRecordSize;
    for (size_t i = 0; i < kScheduleRecordSize; ++i)
      current[k].bytes[i] = read.covered[from + i] ? read.bytes[from + i] : 0xFF;
  }
  const ScheduleTable wanted = RecordsWithFile(current, read);
  for (int k = 0; k < kScheduleCount; ++k) {
    const std::vector<RecordWrite> writes = WritesToMatch(current[k], wanted[k]);
    const std::vector<std::string> lines = DescribeWrites(k + 1, current[k], wanted[k], writes, {});
    Require(writes.empty() == lines.empty());
    if (!writes.empty()) CheckPreviewLines(lines, wanted[k]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const HexImage read = ReadIntelHex(text, kCapacity);
  Require(read.bytes.size() == kCapacity && read.covered.size() == kCapacity);
  Require(read.lineOf.size() == kCapacity);
  if (read.error != HexError::kNone) {
    for (size_t i = 0; i < kCapacity; ++i)
      Require(!read.covered[i] && read.bytes[i] == 0 && read.lineOf[i] == 0);
    return 0;
  }
  Require(read.line == 0);
  for (size_t i = 0; i < kCapacity; ++i) Require(read.covered[i] || read.bytes[i] == 0);
  for (size_t i = 0; i < kCapacity; ++i) Require(read.covered[i] == (read.lineOf[i] != 0));
  const HexImage again = ReadIntelHex(WriteIntelHex(read.bytes), kCapacity);
  Require(again.error == HexError::kNone && again.bytes == read.bytes);
  CheckOverlongSendString(read);
  CheckPreview(read);
  return 0;
}
