// The headless modes' dialogue with one controller: it opens the link,
// identifies the controller, reads the forty entries and waits for write
// acknowledgements, without a window.
//
// Concurrency: every member runs on the calling thread, which owns the link;
// the link's notices wait in the dialogue's HeadlessLoop and are handled on
// that thread inside the waits below. Each wait ends when what it waits for
// has come, or when a reply did not come within the link's reply time-out
// (the port is then closed and the jobs queued behind are dropped). A
// generous outer bound guards against a link that stops notifying at all.
// The destructor closes and releases the link before the loop goes, and
// joins a worker the close had to leave running (bounded).
#pragma once

#include <bitset>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "controller_protocol.h"
#include "headless_loop.h"
#include "link_target.h"

class HeadlessDialogue {
 public:
  explicit HeadlessDialogue(ControllerProtocol& controller);
  ~HeadlessDialogue();
  HeadlessDialogue(const HeadlessDialogue&) = delete;
  HeadlessDialogue& operator=(const HeadlessDialogue&) = delete;

  // Opens the target at the controller's line settings; false with the
  // system's words in `why` when it did not open.
  bool Open(const LinkTarget& target, std::string* why);
  // The identification query; true once it was answered.
  bool Identify();
  // Reads entries 1..40 into the controller's records; true when all came.
  bool ReadAllEntries();
  // Waits for the acknowledgements of the writes queued, given by their
  // entry numbers in the order queued; returns how many came. The writes go
  // out one at a time in that order, so the next one unacknowledged is the
  // one in flight, and only an 'H' that names its entry counts: a stray or
  // repeated one does not.
  size_t AwaitWrites(const std::vector<int>& entryOfEachWrite);

 private:
  bool RunUntil(const std::function<bool()>& done, size_t jobs);
  void Handle(const Message& message);

  ControllerProtocol& controller_;
  HeadlessLoop loop_;
  const MessageId rxData_;
  const MessageId rxTimeout_;
  bool timedOut_ = false;
  std::bitset<kScheduleCount> entriesRead_;
  std::vector<int> writesAwaited_;  // their entries, in order
  size_t writesAcknowledged_ = 0;
};
