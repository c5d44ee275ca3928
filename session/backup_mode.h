// SPDX-License-Identifier: MIT
// Backup mode: started with "port=" (or "ip=") and "export=FILE" or
// "import=FILE", the program copies the controller's forty entries into a
// settings file, or the file's entries onto the controller, and ends without
// a window. It runs on the connection session under an event loop of its
// own, as the window does: the same initial read, and the window's import
// (one write at a time; a write that goes unanswered stops it, and what it
// touched is read back). It reports each step on standard output and each
// failure on standard error.
#pragma once

enum class BackupModeResult {
  kNotRequested,  // "port=" and "ip=" missing or empty, or neither "export=" nor "import=" given
  kDone,          // exported, or imported with every write acknowledged
  kBothGiven,     // "export=" and "import=" at once: nothing done
  kPortFailed,    // the port did not open, or "ip=" named nothing
  kNoController,  // no identification, or the controller stopped answering while read
  kBadFile,       // the file was unreadable or refused, or the export could not be written
  kWriteNotAcknowledged,  // an import write went unanswered, or the connection ended during the
                          // import
};

// Runs backup mode from the stored command line; `argc` and `argv` start the
// toolkit's event loop (no display needed). The link is closed again before
// it returns.
BackupModeResult RunBackupMode(int argc, char** argv);
