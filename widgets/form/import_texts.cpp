// SPDX-License-Identifier: MIT
#include "import_texts.h"

#include <string>

#include "lang_texts.h"

namespace {

// Turns import results into words of the current language: the vocabulary for describing changes,
// and one sentence for a settings file that could not be used. Error codes are mapped to text
// keys, the key is looked up, and where a line number is known the reason is wrapped in a second
// text that names the line. Nothing is stored here, so a caller has to ask again after the
// language changes.
const char* HexErrorKey(HexError error) {
  switch (error) {
    case HexError::kNone: return nullptr;
    case HexError::kNotARecord: return "IDS_HEXERR_NOT_A_RECORD";
    case HexError::kLengthMismatch: return "IDS_HEXERR_LENGTH";
    case HexError::kBadChecksum: return "IDS_HEXERR_CHECKSUM";
    case HexError::kUnknownType: return "IDS_HEXERR_TYPE";
    case HexError::kBadAddressRecord: return "IDS_HEXERR_ADDRESS_RECORD";
    case HexError::kOutsideImage: return "IDS_HEXERR_OUTSIDE";
    case HexError::kOverlap: return "IDS_HEXERR_OVERLAP";
    case HexError::kAfterEnd: return "IDS_HEXERR_AFTER_END";
    case HexError::kNoEndRecord: return "IDS_HEXERR_NO_END";
    case HexError::kTooLong: return "IDS_HEXERR_TOO_LONG";
  }
  return nullptr;
}

}  // namespace

ChangeWords ChangeWordsFromLanguage() {
  const LangTextPass pass;
  ChangeWords words;
  TakeLangText(words.weekdays, "IDS_CHANGE_WEEKDAYS");
  TakeLangText(words.time, "IDS_CHANGE_TIME");
  TakeLangText(words.start, "IDS_CHANGE_START");
  TakeLangText(words.action, "IDS_CHANGE_ACTION");
  TakeLangText(words.baud, "IDS_CHANGE_BAUD");
  TakeLangText(words.lineFormat, "IDS_CHANGE_LINE");
  TakeLangText(words.replyTime, "IDS_CHANGE_REPLY_TIME");
  TakeLangText(words.sendCount, "IDS_CHANGE_SEND_COUNT");
  TakeLangText(words.payload, "IDS_CHANGE_PAYLOAD");
  TakeLangText(words.erased, "IDS_CHANGE_ERASED");
  TakeLangText(words.cleared, "IDS_CHANGE_CLEARED");
  TakeLangText(words.none, "IDS_CHANGE_NONE");
  TakeLangText(words.text, "IDS_CHANGE_TEXT");
  TakeLangText(words.pulse, "IDS_CHANGE_PULSE");
  // The array counts days from 0 and the keys from 1: weekdayNames[0] takes the key ending in
  // WDAY1, weekdayNames[6] the one ending in WDAY7.
  for (int day = 0; day < 7; ++day)
    TakeLangText(words.weekdayNames[day], "IDC_SUBSCH_CHECK_WDAY" + std::to_string(day + 1));
  TakeLangText(words.sensorOn, "IDC_SUBSCH_CHECK_SENSORON");
  TakeLangText(words.sensorOff, "IDC_SUBSCH_CHECK_SENSOROFF");
  TakeLangText(words.atTimeWhileOn, "IDC_SUBSCH_CHECK_SENSORATON");
  TakeLangText(words.rs232, "IDC_SUBSCH_CHECK_RS232");
  TakeLangText(words.rs485, "IDC_SUBSCH_CHECK_RS485");
  TakeLangText(words.contactOn, "IDC_SUBSCH_CHECK_PDON");
  TakeLangText(words.contactOff, "IDC_SUBSCH_CHECK_PDOFF");
  return words;
}

// An empty result means the file has no error, so callers can test the text itself.
QString SettingsFileProblem(const SettingsFile& file) {
  std::string reason;
  switch (file.error) {
    case SettingsFileError::kNone: return {};
    case SettingsFileError::kUnreadable: reason = GetLangText("IDS_HEXERR_UNREADABLE"); break;
    case SettingsFileError::kTooLarge: reason = GetLangText("IDS_HEXERR_TOO_LONG"); break;
    case SettingsFileError::kNotHex:
      // The key is null for kNone, and the reason then stays empty.
      if (const char* key = HexErrorKey(file.image.error)) reason = GetLangText(key);
      if (file.image.line > 0)
        reason = FormatLangText("IDS_MSG_IMPORT_LINE", {static_cast<int>(file.image.line), reason});
      break;
    case SettingsFileError::kSendStringTooLong:
      // Built in two steps: the inner text takes the entry and the length found, then the outer
      // one puts the line number to it.
      reason = FormatLangText("IDS_HEXERR_SEND_LENGTH",
                              {file.overlong.entry, static_cast<int>(file.overlong.length)});
      reason =
          FormatLangText("IDS_MSG_IMPORT_LINE", {static_cast<int>(file.overlong.line), reason});
      break;
  }
  return QString::fromStdString(reason);
}
