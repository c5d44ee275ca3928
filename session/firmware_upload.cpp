// SPDX-License-Identifier: MIT
#include "firmware_upload.h"

#include "session_timing.h"

// Drives the upload from session signals and a watch timer, with running_ and waitingForLink_ as
// its state. Each answer byte makes the image choose the next offset, which leads to another write
// or to End. The connections last as long as the object, so each handler checks running_ before it
// acts.
FirmwareUpload::FirmwareUpload(ConnectionSession& session, FirmwareImage& firmware, QObject* parent)
    : QObject(parent),
      session_(session),
      firmware_(firmware),
      timers_([this](int id) { OnTimer(id); }, this) {
  connect(&session_, &ConnectionSession::firmwareByte, this,
          [this](quint8 byte) { OnFirmwareByte(byte); });
  connect(&session_, &ConnectionSession::rawWritten, this,
          [this](qulonglong written, qulonglong count) {
            if (running_ && written != count) End(Outcome::kWriteFailed);
          });
  connect(&session_, &ConnectionSession::disconnected, this, [this] {
    if (running_) End(Outcome::kConnectionEnded);
  });
}

bool FirmwareUpload::Start() {
  if (running_ || !session_.LinkOpen()) return false;
  session_.FlushPendingEdits();
  if (!session_.LinkOpen()) return false;
  if (session_.LinkBusy()) {
    // Set before the wait, so that a second Start is refused and a disconnect meanwhile still ends
    // the upload.
    running_ = true;
    waitingForLink_ = true;
    // The frames still queued must not land in the image.
    session_.WhenLinkQuiet([this] {
      if (!running_ || !waitingForLink_) return;
      waitingForLink_ = false;
      if (!SendEntryCommand()) End(Outcome::kWriteFailed);
    });
    return true;
  }
  // A failure here is told by the return value alone, without ended(); the delayed path has
  // already returned true and must use End.
  return SendEntryCommand();
}

bool FirmwareUpload::SendEntryCommand() {
  if (session_.WriteRaw(kEntryCommand) != sizeof kEntryCommand) return false;
  session_.SetFirmwareMode(true);
  running_ = true;
  silenceTicks_ = 0;
  timers_.Set(kWatchTimer, SessionTimes().uploadTickMs);
  return true;
}

bool FirmwareUpload::TimerActive() const { return timers_.Active(kWatchTimer); }

void FirmwareUpload::OnFirmwareByte(uint8_t byte) {
  // A byte routed just before the end is no answer to this upload.
  if (!running_ || waitingForLink_) return;
  silenceTicks_ = 0;
  // Any byte other than 0x11 counts as a rejection.
  const int32_t next = firmware_.NextBlock(byte != kAcknowledgement);
  if (next == -1) {
    End(Outcome::kRejected);
    return;
  }
  if (static_cast<uint32_t>(next) >= firmware_.Length()) {
    End(Outcome::kCompleted);
    return;
  }
  emit blockStarting(ProgressPosition(next));
  WriteCurrentBlock();
}

void FirmwareUpload::WriteCurrentBlock() {
  // The writer's own failure report ends the upload; without a link there is
  // none to come.
  if (!session_.WriteRawInBackground(firmware_.CurrentBlock(), kPauseBeforeBlockMs))
    End(Outcome::kWriteFailed);
}

void FirmwareUpload::OnTimer(int id) {
  if (!running_) return;
  if (id != kWatchTimer || waitingForLink_) return;
  // Counted before the comparison: ticks 1 to 40 pass and the 41st ends the upload, unless an
  // answer has set the count back to 0.
  if (++silenceTicks_ > kSilenceLimit) End(Outcome::kSilence);
}

void FirmwareUpload::End(Outcome outcome) {
  timers_.Kill(kWatchTimer);
  // The state is cleared before ended() goes out, so a slot that calls Start is not refused as
  // already running.
  running_ = false;
  waitingForLink_ = false;
  session_.SetFirmwareMode(false);
  emit ended(outcome);
}
