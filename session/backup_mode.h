// Backup mode: started with "port=" (or "ip=") and "export=FILE" or "import=FILE", the
// program copies the controller's forty entries into a settings file, or the
// file's entries onto the controller, and ends without a window. It reports
// each step on standard output and each failure on standard error.
#pragma once

#include "controller_protocol.h"

enum class BackupModeResult {
  kNotRequested,   // "port=" and "ip=" missing or empty, or neither "export=" nor "import=" given
  kDone,           // exported, or imported with every write acknowledged
  kBothGiven,      // "export=" and "import=" at once: nothing done
  kPortFailed,     // the port did not open, or "ip=" named nothing
  kNoController,   // no identification, or a read not answered, within the reply time-out
  kBadFile,        // the file was unreadable or refused, or the export could not be written
  kWriteNotAcknowledged,  // an import write went unanswered; the import stopped there
};

// Runs backup mode on `controller` from the stored command line. The link is
// closed and released again before it returns.
BackupModeResult RunBackupMode(ControllerProtocol& controller);
