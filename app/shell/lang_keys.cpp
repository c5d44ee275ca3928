#include "lang_keys.h"

#include <array>

namespace {

using T = LangArgType;
using U = LangKeyUse;

constexpr std::array<LangArgType, 3> kClock{T::kInt, T::kInt, T::kInt};  // hour, minute, second
constexpr std::array<LangArgType, 5> kFirmwareInfo{T::kString, T::kInt, T::kInt, T::kInt, T::kInt};
constexpr std::array<LangArgType, 1> kPercent{T::kInt};
constexpr std::array<LangArgType, 1> kPath{T::kString};

constexpr LangKey kKeys[] = {
    // Main form.
    {"IDC_BUTTON_SAVE", U::kText, {}},
    {"IDC_BUTTON_LOAD", U::kText, {}},
    {"IDC_BUTTON_FACTORYRESET", U::kText, {}},
    {"IDC_BUTTON_CONNECT", U::kText, {}},
    {"IDD_PAGEUPDATE", U::kText, {}},
    {"IDC_BUTTON_TIMESET", U::kFormat, kClock},
    {"IDC_BUTTON_TIMESET2", U::kText, {}},
    {"IDS_MSG_SEARCH", U::kText, {}},
    // The caller puts it into "%s [%d/%d]" itself: a plain text here.
    {"IDS_MSG_CONNECT", U::kText, {}},
    {"IDS_MSG_DISCONNECT", U::kText, {}},
    {"IDS_MSG_FACTORYRESET", U::kMessageBox, {}},
    {"IDS_MSGBOX_RTC_TIMESET", U::kMessageBox, {}},
    // Export of all settings: the file dialog's filter (what follows the
    // "\n" is the default extension), the status line after it, and the box
    // when the file could not be written (the system's words follow).
    {"IDS_FILTER_SETTINGSFILE", U::kMessagePart, {}},
    {"IDS_MSG_EXPORTED", U::kFormat, kPath},
    {"IDS_MSG_EXPORT_FAILED", U::kMessageBox, {}},
    // Schedule page and entry panel.
    {"IDC_PAGEDEF_HEADER", U::kText, {}},
    {"IDC_SUBSCH_STATIC_SENSOR", U::kText, {}},
    {"IDC_SUBSCH_CHECK_SENSORON", U::kText, {}},
    {"IDC_SUBSCH_CHECK_SENSOROFF", U::kText, {}},
    {"IDC_SUBSCH_CHECK_SENSORATON", U::kText, {}},
    {"IDC_SUBSCH_STATIC_RUNTIME", U::kText, {}},
    {"IDC_SUBSCH_CHECK_WDAY1", U::kText, {}},  // Sunday
    {"IDC_SUBSCH_CHECK_WDAY2", U::kText, {}},
    {"IDC_SUBSCH_CHECK_WDAY3", U::kText, {}},
    {"IDC_SUBSCH_CHECK_WDAY4", U::kText, {}},
    {"IDC_SUBSCH_CHECK_WDAY5", U::kText, {}},
    {"IDC_SUBSCH_CHECK_WDAY6", U::kText, {}},
    {"IDC_SUBSCH_CHECK_WDAY7", U::kText, {}},  // Saturday
    {"IDC_SUBSCH_STATIC_RUNSET", U::kText, {}},
    {"IDC_SUBSCH_CHECK_RS232", U::kText, {}},
    {"IDC_SUBSCH_CHECK_RS485", U::kText, {}},
    {"IDC_SUBSCH_CHECK_PDON", U::kText, {}},
    {"IDC_SUBSCH_CHECK_PDOFF", U::kText, {}},
    {"IDC_SUBSCH_CHECK_PDTRIGGER", U::kText, {}},
    {"IDC_SUBSCH_STATIC_PDTRIGGERSEC", U::kText, {}},
    {"IDC_SUBSCH_CHECK_ASC", U::kText, {}},
    {"IDC_SUBSCH_STATIC_SENDCNT", U::kText, {}},
    {"IDC_SUBSCH_STATIC_REPLYTIME", U::kText, {}},
    {"IDC_SUBSCH_BUTTON_SENDTEST", U::kText, {}},
    // Update page, upload and progress bar.
    {"IDC_PAGEUPDATE_HEADER", U::kText, {}},
    {"IDC_FIRMWARE_STATIC_INFO1", U::kText, {}},
    // Set as a text first, then formatted with the controller's name and
    // its four version numbers.
    {"IDC_FIRMWARE_STATIC_INFO2", U::kFormat, kFirmwareInfo},
    {"IDC_FIRMWARE_STATIC_UPDATE1", U::kText, {}},
    {"IDC_FIRMWARE_STATIC_UPDATE2", U::kText, {}},
    {"IDC_FIRMWARE_STATIC_UPDATE3", U::kText, {}},
    {"IDC_FIRMWARE_BUTTON_BROWSE", U::kText, {}},
    {"IDC_FIRMWARE_BUTTON_START", U::kText, {}},
    {"IDC_RXD_STATIC_RXDATA", U::kText, {}},
    {"IDC_RXD_CHECK_TIME", U::kText, {}},
    {"IDC_RXD_CHECK_CHAR", U::kText, {}},
    {"IDC_RXD_CHECK_PAUSE", U::kText, {}},
    {"IDC_RXD_BUTTON_CLEAR", U::kText, {}},
    {"IDC_PROGRESS_FWPROC1", U::kText, {}},
    {"IDC_PROGRESS_FWPROC2", U::kBarFormat, kPercent},
    {"IDC_PROGRESS_FWPROC3", U::kText, {}},
    // The file dialog's name filter; what follows the "\n" is unused.
    {"IDS_FILTER_FWFILE", U::kMessagePart, {}},
    {"IDS_FWMSG_FILE_ERROR", U::kMessageBox, {}},
    {"IDS_FWMSG_UPLOAD_COMPLETED", U::kMessageBox, {}},
    // Why an upload stopped; the bar shows the message's first line.
    {"IDS_FWMSG_UPLOAD_REJECTED", U::kMessageBox, {}},
    {"IDS_FWMSG_UPLOAD_NO_ANSWER", U::kMessageBox, {}},
    {"IDS_FWMSG_UPLOAD_WRITE_FAILED", U::kMessageBox, {}},
    {"IDS_FWMSG_UPLOAD_DISCONNECTED", U::kMessageBox, {}},
};

}  // namespace

std::span<const LangKey> AllLangKeys() { return kKeys; }

const LangKey* FindLangKey(std::string_view name) {
  for (const LangKey& key : kKeys)
    if (key.name == name) return &key;
  return nullptr;
}
