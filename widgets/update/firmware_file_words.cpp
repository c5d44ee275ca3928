// SPDX-License-Identifier: MIT
#include "firmware_file_words.h"

#include <string>

#include "lang_texts.h"

// Starts from the default words of FirmwareWords and lets the language file replace them one by
// one, each under its own key. The IDS_FWERR_ keys cover a refused file, the IDS_FWSTOP_ keys a
// stopped upload. A member without a line here would stay untranslated.
FirmwareWords FirmwareWordsFromLanguage() {
  const LangTextPass pass;
  FirmwareWords words;
  TakeLangText(words.unreadable, "IDS_FWERR_UNREADABLE");
  TakeLangText(words.notAFile, "IDS_FWERR_NOT_A_FILE");
  TakeLangText(words.empty, "IDS_FWERR_EMPTY");
  TakeLangText(words.tooLarge, "IDS_FWERR_TOO_LARGE");
  TakeLangText(words.changed, "IDS_FWERR_CHANGED");
  TakeLangText(words.noMemory, "IDS_FWERR_NO_MEMORY");
  TakeLangText(words.noEndMark, "IDS_FWERR_NO_END_MARK");
  TakeLangText(words.runsPastEnd, "IDS_FWERR_PAST_END");
  TakeLangText(words.noBlock, "IDS_FWERR_NO_BLOCK");
  TakeLangText(words.rejected, "IDS_FWSTOP_REJECTED");
  TakeLangText(words.silence, "IDS_FWSTOP_NO_ANSWER");
  TakeLangText(words.writeFailed, "IDS_FWSTOP_WRITE_FAILED");
  TakeLangText(words.connectionEnded, "IDS_FWSTOP_DISCONNECTED");
  return words;
}
