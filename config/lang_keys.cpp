// SPDX-License-Identifier: MIT
#include "lang_keys.h"

#include <array>

namespace {

using T = LangArgType;
using U = LangKeyUse;

constexpr std::array<LangArgType, 3> kClock{T::kInt, T::kInt, T::kInt};  // hour, minute, second
constexpr std::array<LangArgType, 5> kFirmwareInfo{T::kString, T::kInt, T::kInt, T::kInt, T::kInt};
constexpr std::array<LangArgType, 1> kPercent{T::kInt};
constexpr std::array<LangArgType, 1> kPath{T::kString};
constexpr std::array<LangArgType, 2> kLineReason{T::kInt, T::kString};
constexpr std::array<LangArgType, 2> kUnitsEntries{T::kInt, T::kInt};
constexpr std::array<LangArgType, 1> kEntry{T::kInt};                 // an entry or a port number
constexpr std::array<LangArgType, 2> kEntryLength{T::kInt, T::kInt};  // an entry, a length
constexpr std::array<LangArgType, 2> kPortReason{T::kInt, T::kString};
constexpr std::array<LangArgType, 1> kReason{T::kString};     // the system's words
constexpr std::array<LangArgType, 1> kByteCount{T::kString};  // too large for an int
constexpr std::array<LangArgType, 2> kSizeAndCap{T::kString, T::kInt};
constexpr std::array<LangArgType, 3> kEntryWhatValue{T::kInt, T::kString, T::kString};
constexpr std::array<LangArgType, 2> kEntryText{T::kInt, T::kString};
constexpr std::array<LangArgType, 2> kTwoTexts{T::kString, T::kString};
constexpr std::array<LangArgType, 3> kThreeTexts{T::kString, T::kString, T::kString};
constexpr std::array<LangArgType, 2> kTextNumber{T::kString, T::kInt};
constexpr std::array<LangArgType, 1> kByte{T::kInt};              // a byte's value
constexpr std::array<LangArgType, 1> kOffset{T::kInt};            // a block's offset in the file
constexpr std::array<LangArgType, 2> kOffsets{T::kInt, T::kInt};  // a block's, the end mark's
// The controller's name and version, the file's path, size and blocks.
constexpr std::array<LangArgType, 4> kUploadQuestion{T::kString, T::kString, T::kInt, T::kInt};
constexpr std::array<LangArgType, 2> kPortsAndCount{T::kString,
                                                    T::kInt};  // ports, a pass or seconds
constexpr std::array<LangArgType, 1> kSeconds{T::kInt};
// The controller's name, its version's four numbers, where it answered.
constexpr std::array<LangArgType, 6> kConnectedTo{T::kString, T::kInt, T::kInt,
                                                  T::kInt,    T::kInt, T::kString};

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
    // A typed port: the probe, and why it gave no controller.
    {"IDS_MSG_PORT_PROBE", U::kFormat, kEntry, "Asking COM%d for the controller..."},
    {"IDS_MSG_PORT_NOT_OPENED", U::kFormat, kPortReason, "COM%d could not be opened: %s"},
    {"IDS_MSG_PORT_NO_ANSWER", U::kFormat, kEntry, "No controller answered on COM%d."},
    // A serial device server on the network: the connection, and why it gave
    // no controller (the reason names the server and the system's words).
    {"IDS_MSG_NET_PROBE", U::kFormat, kPath, "Connecting to %s for the controller..."},
    {"IDS_MSG_NET_NOT_OPENED", U::kFormat, kPath, "No connection to the server: %s"},
    {"IDS_MSG_NET_NO_ANSWER", U::kFormat, kPath, "No controller answered at %s."},
    // The search over every port: the ports a pass asks ("COM1, COM3-COM5"),
    // the same from the second pass on with the pass's number, a pass that
    // found nothing and the seconds until the next one, and the strip that
    // says which controller answered where ("COM4 (ttyUSB0)", or a server).
    {"IDS_MSG_SEARCH_ASKING", U::kFormat, kPath, "Asking %s for the controller..."},
    {"IDS_MSG_SEARCH_ASKING_AGAIN", U::kFormat, kPortsAndCount,
     "Asking %s for the controller again (pass %d)..."},
    {"IDS_MSG_SEARCH_NONE", U::kFormat, kPortsAndCount,
     "No controller answered on %s; asking again in %d s."},
    {"IDS_MSG_SEARCH_NONE_OPENED", U::kFormat, kSeconds,
     "No serial port could be opened; trying again in %d s."},
    {"IDS_MSG_SEARCH_NO_PORT", U::kFormat, kSeconds,
     "No serial port found; looking again in %d s."},
    {"IDS_MSG_CONNECTED_TO", U::kFormat, kConnectedTo, "Connected to %s V%d.%d.%d.%d on %s"},
    {"IDS_MSG_NOT_CONNECTED", U::kText, {}, "Not connected"},
    // The status line's button and box that show a message too long for it.
    {"IDS_STATUS_DETAILS", U::kText, {}, "Whole message"},
    {"IDS_MSG_FACTORYRESET", U::kMessageBox, {}},
    {"IDS_MSGBOX_RTC_TIMESET", U::kMessageBox, {}},
    // Export of all settings: the file dialog's filter (what follows the
    // "\n" is the default extension), the status line after it, and the box
    // when the file could not be written (the system's words follow).
    {"IDS_FILTER_SETTINGSFILE", U::kMessagePart, {}, "Settings files (*.hex)\\n.hex"},
    {"IDS_MSG_EXPORTED", U::kFormat, kPath, "All settings exported to %s"},
    {"IDS_MSG_EXPORT_FAILED",
     U::kMessageBox,
     {},
     "The settings could not be exported.\\nExport all settings"},
    // Import of all settings: the refusal of a file (a line and the reason
    // follow the message), the question over the list of changes, the
    // progress ("%s [%d/%d]"), and how it ended.
    {"IDS_MSG_IMPORT_REFUSED",
     U::kMessageBox,
     {},
     "This file cannot be imported. Nothing was changed.\\nImport all settings"},
    {"IDS_MSG_IMPORT_LINE", U::kFormat, kLineReason, "Line %d: %s"},
    {"IDS_HEXERR_UNREADABLE", U::kText, {}, "the file cannot be read"},
    {"IDS_HEXERR_TOO_LONG", U::kText, {}, "larger than 1 MiB, so not a settings file"},
    {"IDS_HEXERR_NOT_A_RECORD", U::kText, {}, "not an Intel HEX record"},
    {"IDS_HEXERR_LENGTH", U::kText, {}, "the record's length does not match its data"},
    {"IDS_HEXERR_CHECKSUM", U::kText, {}, "wrong checksum"},
    {"IDS_HEXERR_TYPE", U::kText, {}, "unknown record type"},
    {"IDS_HEXERR_ADDRESS_RECORD", U::kText, {}, "an address or end record of the wrong length"},
    {"IDS_HEXERR_OUTSIDE", U::kText, {}, "data outside the forty entries (addresses 0 to 2559)"},
    {"IDS_HEXERR_OVERLAP", U::kText, {}, "data given twice for the same address"},
    {"IDS_HEXERR_AFTER_END", U::kText, {}, "a record after the end record"},
    {"IDS_HEXERR_NO_END", U::kText, {}, "the end record is missing"},
    {"IDS_HEXERR_SEND_LENGTH", U::kFormat, kEntryLength,
     "entry #%02d: a send-string length of %d, above 50"},
    {"IDS_MSG_IMPORT_NOTHING",
     U::kText,
     {},
     "The controller already holds these settings. Nothing was written."},
    {"IDS_MSG_IMPORT_ASK",
     U::kMessageBox,
     {},
     "Importing this file changes the controller as follows. Write these changes?\\n"
     "Import all settings"},
    {"IDS_MSG_IMPORTING", U::kText, {}, "Writing the settings to the controller."},
    {"IDS_MSG_IMPORTED", U::kFormat, kUnitsEntries,
     "Import done: %d changes written to %d entries."},
    {"IDS_MSG_IMPORT_STOPPED", U::kFormat, kEntry,
     "Import stopped: entry #%02d did not acknowledge a write.\\n\\nThe entries the import "
     "touched were read again, so the pages show what the controller holds. Check the cable "
     "and import again.\\nImport all settings"},
    {"IDS_MSG_IMPORT_DISCONNECTED",
     U::kMessageBox,
     {},
     "Import stopped: the connection to the controller ended.\\n\\nConnect again and check "
     "the entries before importing once more.\\nImport all settings"},
    // What the controller confirmed, and what it did not take.
    {"IDS_MSG_WRITTEN", U::kFormat, kReason, "%s written"},
    {"IDS_MSG_SEND_STRING_WRITTEN", U::kFormat, kEntryWhatValue, "#%02d %s written: %s"},
    {"IDS_MSG_RAN", U::kFormat, kEntry, "#%02d ran."},
    {"IDS_MSG_RAN_SENT", U::kFormat, kEntryText, "#%02d ran: the controller reported sending %s"},
    {"IDS_MSG_PORT_WENT_AWAY", U::kFormat, kReason, "%s went away."},
    {"IDS_MSG_SERVER_CLOSED", U::kFormat, kReason, "The server %s closed the connection."},
    {"IDS_MSG_CONTROLLER_LOST", U::kFormat, kReason, "The controller on %s stopped answering."},
    {"IDS_MSG_NOT_WRITTEN", U::kFormat, kReason, "Edits not written: %s"},
    // Reconnecting by itself.
    {"IDC_CHECK_RECONNECT", U::kText, {}, "Reconnect automatically"},
    {"IDS_MSG_RECONNECT_WAITING", U::kFormat, kTextNumber,
     "Reconnecting when %s answers again (for up to %d s; Connect/End stops it)."},
    {"IDS_MSG_RESTARTING", U::kText, {}, "The controller restarts into its new firmware."},
    {"IDS_MSG_RECONNECTED", U::kFormat, kConnectedTo, "Reconnected to %s V%d.%d.%d.%d on %s."},
    {"IDS_MSG_NOW_RUNS", U::kFormat, kConnectedTo,
     "The controller now runs %s V%d.%d.%d.%d (on %s)."},
    {"IDS_MSG_RECONNECT_GAVE_UP", U::kFormat, kTextNumber,
     "%s did not answer again within %d s: not reconnected. Connect when it is back."},
    {"IDS_MSG_RECONNECT_OTHER", U::kFormat, kThreeTexts,
     "Another controller answered on %s: %s, where %s answered before.\\n\\nStay connected to "
     "it?\\nReconnect"},
    {"IDS_MSG_RECONNECT_REFUSED", U::kFormat, kTwoTexts,
     "Not connected to %s on %s; reconnecting stopped."},
    {"IDS_MSG_RECONNECT_STOPPED", U::kText, {}, "Reconnecting stopped."},
    {"IDS_MSG_LOST_EDITS", U::kFormat, kReason,
     "Edits not written before the connection was lost: %s"},
    {"IDS_MSG_SEND_STRING_NO_BYTE", U::kFormat, kTwoTexts,
     "%s gives no byte: separate characters with blanks, %s. The send string was not changed."},
    {"IDS_TIP_TOKEN_IN_PART", U::kFormat, kTwoTexts,
     "\"%s\" is read as %s: only the hexadecimal digits before the first other character "
     "count."},
    {"IDS_TIP_TOKEN_NO_BYTE", U::kFormat, kReason,
     "\"%s\" gives no byte: a token is one character, two hexadecimal digits, or SP, CR, LF "
     "or CS."},
    {"IDS_TIP_TOKEN_PAST_CAPACITY", U::kFormat, kTextNumber,
     "\"%s\" is dropped: a send string holds at most %d bytes."},
    {"IDS_ENTRY_NOT_SET", U::kText, {}, "not set"},
    // The words of the list of changes, beside the panels' own labels.
    {"IDS_CHANGE_WEEKDAYS", U::kText, {}, "weekdays"},
    {"IDS_CHANGE_TIME", U::kText, {}, "time"},
    {"IDS_CHANGE_START", U::kText, {}, "start"},
    {"IDS_CHANGE_ACTION", U::kText, {}, "action"},
    {"IDS_CHANGE_BAUD", U::kText, {}, "baud"},
    {"IDS_CHANGE_LINE", U::kText, {}, "line"},
    {"IDS_CHANGE_REPLY_TIME", U::kText, {}, "reply time"},
    {"IDS_CHANGE_SEND_COUNT", U::kText, {}, "send count"},
    {"IDS_CHANGE_PAYLOAD", U::kText, {}, "send string"},
    {"IDS_CHANGE_ERASED", U::kText, {}, "erased"},
    {"IDS_CHANGE_CLEARED", U::kText, {}, "will be cleared"},
    {"IDS_CHANGE_NONE", U::kText, {}, "none"},
    {"IDS_CHANGE_TEXT", U::kText, {}, "text"},
    {"IDS_CHANGE_PULSE", U::kText, {}, "pulse"},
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
    // Why a chosen firmware file is refused: follows the box's message and
    // the file's path.
    {"IDS_FWERR_UNREADABLE", U::kFormat, kReason, "the file cannot be read: %s"},
    {"IDS_FWERR_NOT_A_FILE", U::kText, {}, "not a regular file"},
    {"IDS_FWERR_EMPTY", U::kText, {}, "the file is empty"},
    {"IDS_FWERR_TOO_LARGE", U::kFormat, kSizeAndCap,
     "the file has %s bytes; a firmware file has at most %d bytes"},
    {"IDS_FWERR_CHANGED", U::kText, {}, "the file changed while it was read"},
    {"IDS_FWERR_NO_MEMORY", U::kFormat, kByteCount, "not enough memory for its %s bytes"},
    {"IDS_FWERR_NO_END_MARK", U::kFormat, kByte, "the last byte is 0x%02X, not the end mark 0x59"},
    {"IDS_FWERR_PAST_END", U::kFormat, kOffsets,
     "the block at byte %d runs past the end mark at byte %d"},
    {"IDS_FWERR_NO_BLOCK", U::kText, {}, "the file holds only the end mark and no block"},
    // Upgrade asks first, naming the controller, the file and its blocks.
    {"IDS_FWMSG_UPLOAD_ASK", U::kFormat, kUploadQuestion,
     "Upgrade the firmware of %s with this file?\\n\\n%s\\nSize: %d bytes. Blocks: %d.\\n"
     "Firmware upgrade"},
    {"IDS_FWMSG_UPLOAD_COMPLETED", U::kMessageBox, {}},
    // Why an upload stopped, at the block of the given offset: the same
    // words the scripted upload prints (session/firmware_words.h).
    {"IDS_FWSTOP_REJECTED", U::kFormat, kOffset,
     "the boot loader refused the block at byte %d five times in a row"},
    {"IDS_FWSTOP_NO_ANSWER", U::kFormat, kOffset,
     "the boot loader did not answer for 10 seconds at byte %d"},
    {"IDS_FWSTOP_WRITE_FAILED", U::kFormat, kOffset, "the port did not take the block at byte %d"},
    {"IDS_FWSTOP_DISCONNECTED", U::kFormat, kOffset,
     "the connection to the controller ended at byte %d"},
    // The box around that reason; the bar shows its first line.
    {"IDS_FWMSG_UPLOAD_REJECTED", U::kFormat, kReason,
     "Firmware upgrade stopped: %s.\\n\\n"
     "The controller may not hold the new firmware. Check the file and upgrade again.\\n"
     "Firmware upgrade stopped"},
    {"IDS_FWMSG_UPLOAD_NO_ANSWER", U::kFormat, kReason,
     "Firmware upgrade stopped: %s.\\n\\n"
     "The controller may not hold the new firmware. Check the cable and upgrade again.\\n"
     "Firmware upgrade stopped"},
    {"IDS_FWMSG_UPLOAD_WRITE_FAILED", U::kFormat, kReason,
     "Firmware upgrade stopped: %s.\\n\\n"
     "The controller may not hold the new firmware. Check the cable and the port, then "
     "connect and upgrade again.\\nFirmware upgrade stopped"},
    {"IDS_FWMSG_UPLOAD_DISCONNECTED", U::kFormat, kReason,
     "Firmware upgrade stopped: %s.\\n\\n"
     "The controller may not hold the new firmware. Connect and upgrade again.\\n"
     "Firmware upgrade stopped"},
};

}  // namespace

std::span<const LangKey> AllLangKeys() { return kKeys; }

const LangKey* FindLangKey(std::string_view name) {
  for (const LangKey& key : kKeys)
    if (key.name == name) return &key;
  return nullptr;
}
