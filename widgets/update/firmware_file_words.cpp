// SPDX-License-Identifier: MIT
#include "firmware_file_words.h"

#include <string>

#include "lang_texts.h"

namespace {

void Take(std::string& word, const char* key) {
  std::string text = GetLangText(key);
  if (!text.empty()) word = std::move(text);
}

}  // namespace

FirmwareWords FirmwareWordsFromLanguage() {
  const LangTextPass pass;
  FirmwareWords words;
  Take(words.unreadable, "IDS_FWERR_UNREADABLE");
  Take(words.notAFile, "IDS_FWERR_NOT_A_FILE");
  Take(words.empty, "IDS_FWERR_EMPTY");
  Take(words.tooLarge, "IDS_FWERR_TOO_LARGE");
  Take(words.changed, "IDS_FWERR_CHANGED");
  Take(words.noMemory, "IDS_FWERR_NO_MEMORY");
  Take(words.noEndMark, "IDS_FWERR_NO_END_MARK");
  Take(words.runsPastEnd, "IDS_FWERR_PAST_END");
  Take(words.noBlock, "IDS_FWERR_NO_BLOCK");
  Take(words.rejected, "IDS_FWSTOP_REJECTED");
  Take(words.silence, "IDS_FWSTOP_NO_ANSWER");
  Take(words.writeFailed, "IDS_FWSTOP_WRITE_FAILED");
  Take(words.connectionEnded, "IDS_FWSTOP_DISCONNECTED");
  return words;
}
