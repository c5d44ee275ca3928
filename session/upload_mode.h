// SPDX-License-Identifier: MIT
// Upload mode: started with "upload=FILE" and "port=" or "ip=", the program
// updates the controller's firmware from FILE without a window: it connects
// to that target alone, reads the controller as the window does, hands the image to the
// boot loader block by block and ends. While it runs, standard error shows a
// progress bar when it is a terminal; each step and the outcome are printed
// on standard output, each failure on standard error.
#pragma once

enum class UploadModeResult {
  kNotRequested,      // "upload=" missing or empty
  kDone,              // the boot loader acknowledged the last block
  kNoPort,            // "upload=" without a usable "port=" or "ip="
  kPortFailed,        // the port did not open
  kNoController,      // nothing answered, or the controller was lost before the upload
  kBadFile,           // the file is unreadable or no firmware image
  kRejected,          // the boot loader refused a block five times in a row
  kBootLoaderSilent,  // the boot loader stopped answering
  kLinkFailed,        // a block did not go out, or the line went away during the upload
};

// Runs upload mode from the stored command line; `argc` and `argv` start the
// toolkit's event loop (no display needed). The link is closed again before
// it returns.
UploadModeResult RunUploadMode(int argc, char** argv);
