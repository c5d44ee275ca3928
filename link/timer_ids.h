// Every timer of the program, named by the id of the control it serves.
// Ids are per owner: the connection, the main form, each page and each entry
// panel keep timers of their own, so forty panels can all use 2317 without
// touching one another's.
#pragma once

// The connection.
inline constexpr int kFactoryResetTimer = 1033;  // disconnect after a factory reset
inline constexpr int kClockTimer = 1034;         // controller clock tick
inline constexpr int kSearchRetryTimer = 1136;   // next search step after a port failed

// The main form.
inline constexpr int kStatusClearTimer = 1012;   // clears the status line

// An entry panel's delayed write-backs.
inline constexpr int kPanelPulseWriteTimer = 2317;  // pulse length
inline constexpr int kPanelReplyWriteTimer = 2319;  // reply time
inline constexpr int kPanelCountWriteTimer = 2321;  // send count
inline constexpr int kPanelTimeWriteTimer = 10085;  // time of day

// The update page's upload: its watch, and the wait for the link to finish
// its commands before the boot loader takes the line.
inline constexpr int kUploadWatchTimer = 10010;
inline constexpr int kUploadLinkQuietTimer = 10011;

// The import of all settings: the wait for the link to finish its commands
// before the first write.
inline constexpr int kImportLinkQuietTimer = 10012;
