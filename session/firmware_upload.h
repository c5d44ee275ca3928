// SPDX-License-Identifier: MIT
// One upload of a firmware image to the controller's boot loader, over the
// port that the connection already has open, past its frames.
//
//   Start        the views hand over their pending edits, and once the link
//                has sent and seen answered every command it holds (the
//                frames must not land in the image), the entry command
//                FE C0 40 FD goes out raw; when all four bytes went, the
//                connection routes the boot loader's single answer bytes
//                here (firmware mode) and the watch timer runs. No block
//                yet: the first answer asks for block 0.
//   each answer  the image's NextBlock decides: write the block, complete, or
//                abandon after the fifth rejection in a row.
//   watch timer  every 250 ms; more than 40 ticks without an answer abandons.
//
// A block is written by the connection's writer thread after a 1 ms pause,
// so the window never waits for the wire (a 256-byte block takes 267 ms at
// 9600 bit/s). A block the port did not take in full, or the end of the
// connection, abandons the upload too.
//
// Ending, whatever ends it: the timer stops, firmware mode is cleared and
// ended() says how it ended, once. A byte handled after that is ignored.
//
// User-interface thread only.
#pragma once

#include <QObject>

#include <cstdint>

#include "connection_session.h"
#include "control_timers.h"
#include "firmware_image.h"

class FirmwareUpload : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    kCompleted,        // the last block was acknowledged
    kRejected,         // the fifth rejection in a row
    kSilence,          // no answer for more than 40 ticks
    kWriteFailed,      // the port did not take a block
    kConnectionEnded,  // the connection ended under it
  };
  Q_ENUM(Outcome)

  static constexpr uint8_t kEntryCommand[4] = {0xFE, 0xC0, 0x40, 0xFD};
  static constexpr uint8_t kAcknowledgement = 0x11;
  static constexpr int kSilenceLimit = 40;  // ticks; the next one abandons
  static constexpr unsigned kPauseBeforeBlockMs = 1;
  static constexpr int kWatchTimer = 1;  // the upload's own timer

  // `firmware` holds the image; it must stay loaded while the upload runs.
  FirmwareUpload(ConnectionSession& session, FirmwareImage& firmware, QObject* parent = nullptr);

  // Starts the upload. False (nothing runs) without a link, or when the
  // entry command, written at once because the link was quiet, did not go
  // out in full. A link still busy delays the entry command; if it then
  // fails, the upload ends as kWriteFailed.
  bool Start();
  bool Running() const { return running_; }
  int silenceTicks() const { return silenceTicks_; }
  bool TimerActive() const;

  // One answer byte of the boot loader.
  void OnFirmwareByte(uint8_t byte);
  // The watch timer's tick.
  void OnTimer(int id);

 signals:
  // A block is about to be written; `position` is its offset / 100.
  void blockStarting(int position);
  void ended(FirmwareUpload::Outcome outcome);

 private:
  bool SendEntryCommand();
  void WriteCurrentBlock();
  void End(Outcome outcome);

  ConnectionSession& session_;
  FirmwareImage& firmware_;
  ControlTimers timers_;
  bool running_ = false;
  bool waitingForLink_ = false;
  int silenceTicks_ = 0;
};
