// SPDX-License-Identifier: MIT
// The language-file reader, the lookups and the checked formatter fed
// arbitrary bytes, and the settings store's text edited in memory.
//
// Byte 0 picks the mode (modulo 3), the rest is the input:
//   0: a language file. Written to a scratch file and read back through
//      ReadProfileString and the four lookups; the file's reading must agree
//      with the same rules applied to the bytes in memory, and a lookup in a
//      pass with one outside it.
//   1: byte 1 picks one of the argument lists the program passes, the rest
//      is a text used as a format. A text the checker refuses must be shown
//      as written, followed by the arguments.
//   2: a settings-store text. A value set in it must read back unchanged
//      from the rewritten text, and every other value must stay as it was.
// Every text handed on must be valid UTF-8 and within 8191 characters.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lang_format.h"
#include "lang_texts.h"
#include "profile_reader.h"
#include "settings_format.h"
#include "utf8.h"

namespace {

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

void RequireShowable(const std::string& text) {
  Require(IsValidUtf8(text));
  Require(CountCharacters(text) <= kFormatResultLimit);
}

std::string scratchFile;

void WriteScratch(std::string_view bytes) {
  const int fd = open(scratchFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  Require(fd >= 0);
  Require(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  close(fd);
}

void FuzzLanguageFile(std::string_view bytes) {
  WriteScratch(bytes);
  languageFile = scratchFile;
  for (const char* key :
       {"IDS_A", "IDC_BUTTON_TIMESET", "IDC_FIRMWARE_STATIC_INFO2", "IDS_MSG_FACTORYRESET"}) {
    const std::string value = ReadProfileString(scratchFile, kLangSection, key);
    RequireShowable(value);
    Require(value == ProfileStringFromBytes(bytes, kLangSection, key));
    const std::string text = GetLangText(key);
    RequireShowable(text);
    RequireShowable(GetLangMessage(key));
    RequireShowable(GetLangCaption(key));
    LangTextPass pass;
    Require(GetLangText(key) == text);
  }
  RequireShowable(FormatLangText("IDC_BUTTON_TIMESET", {23, 59, 59}));
  RequireShowable(FormatLangText("IDC_FIRMWARE_STATIC_INFO2", {"ABC", 1, 2, 14, 5}));
  languageFile.clear();
}

void FuzzFormat(uint8_t choice, std::string_view text) {
  const std::vector<LangArg> argumentLists[] = {
      {},
      {13, 56, 58},
      {"ABC\xFF", 1, 2, 14, 5},
      {-2147483647 - 1, 2147483647, 0},
      {"가나다", 0x1F600, -1},
  };
  const std::vector<LangArg>& args = argumentLists[choice % std::size(argumentLists)];
  const std::string shown = FormatCheckedText(text, args);
  RequireShowable(shown);
  if (CheckLangFormat(SanitizeUtf8(text), TypesOf(args)) != FormatCheck::kUsable)
    Require(shown == ShowUnformatted(text, args));
}

void FuzzSettingsText(std::string_view input) {
  // The first line of the input is the value to set, the rest the store.
  const size_t end = input.find('\n');
  const std::string_view value = end == std::string_view::npos ? input : input.substr(0, end);
  const std::string_view text =
      end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  constexpr std::string_view kKey = "SOFTWARE\\Tavrel Electronics\\OrvexUtility";

  SettingsDocument document(text);
  const auto otherBefore = document.FindValue(kKey, "Other");
  const bool hadKey = document.HasKey(kKey);
  const bool set = document.SetValue(kKey, "Language", value);
  Require(set == hadKey);
  const SettingsDocument rewritten(document.Text());
  if (set) {
    const auto read = rewritten.FindValue(kKey, "Language");
    Require(read && read->hasData && read->text == value);
  }
  const auto otherAfter = rewritten.FindValue(kKey, "Other");
  Require(otherBefore.has_value() == otherAfter.has_value());
  if (otherBefore)
    Require(otherBefore->text == otherAfter->text && otherBefore->hasData == otherAfter->hasData);
  Require(DecodeStoredValue(EncodeStoredValue(value)).text == value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/lang_fuzz-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) std::abort();
  close(fd);
  scratchFile = pattern;
  std::atexit([] { unlink(scratchFile.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: FuzzLanguageFile(rest); break;
    case 1:
      if (!rest.empty()) FuzzFormat(static_cast<uint8_t>(rest[0]), rest.substr(1));
      break;
    case 2: FuzzSettingsText(rest); break;
  }
  return 0;
}
