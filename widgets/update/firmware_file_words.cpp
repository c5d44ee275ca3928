#include "firmware_file_words.h"

#include <cstring>
#include <string>

#include "lang_texts.h"

QString FirmwareFileProblemWords(const FirmwareFileCheck& check) {
  std::string words;
  switch (check.problem) {
    case FirmwareFileProblem::kNone: break;
    case FirmwareFileProblem::kUnreadable:
      words = FormatLangText("IDS_FWERR_UNREADABLE", {std::strerror(check.osError)});
      break;
    case FirmwareFileProblem::kNotAFile: words = GetLangText("IDS_FWERR_NOT_A_FILE"); break;
    case FirmwareFileProblem::kEmpty: words = GetLangText("IDS_FWERR_EMPTY"); break;
    case FirmwareFileProblem::kTooLarge:
      words = FormatLangText("IDS_FWERR_TOO_LARGE",
                             {std::to_string(check.size), static_cast<int>(kLargestFirmwareFile)});
      break;
    case FirmwareFileProblem::kChanged: words = GetLangText("IDS_FWERR_CHANGED"); break;
    case FirmwareFileProblem::kNoMemory:
      words = FormatLangText("IDS_FWERR_NO_MEMORY", {std::to_string(check.size)});
      break;
    case FirmwareFileProblem::kNotFirmware: words = GetLangText("IDS_FWERR_NOT_FIRMWARE"); break;
  }
  return QString::fromStdString(words);
}
