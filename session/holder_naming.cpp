// SPDX-License-Identifier: MIT
#include "holder_naming.h"

#include <chrono>
#include <string>

#include "link_timing.h"

// Runs the slow explanation on a worker thread and brings its text back to the owner's thread,
// where run_ and running_ decide whether it is still wanted.
HolderNaming::HolderNaming(QObject* parent) : QObject(parent) {}

HolderNaming::~HolderNaming() { Cancel(); }

bool HolderNaming::Start(const BusyDevice& busy) {
  if (running_) return false;
  Join();  // a finished worker whose result is on its way
  stop_ = false;
  running_ = true;
  const uint64_t run = ++run_;
  const std::chrono::milliseconds budget(Timing().holderWalkMs);
  worker_ = std::thread([this, busy, run, budget] {
    const std::string text = ExplainOpenFailure(busy.path, busy.err, budget, &stop_).text;
    QMetaObject::invokeMethod(
        this,
        [this, run, text] {
          if (run != run_ || !running_) return;
          running_ = false;
          emit named(QString::fromStdString(text));
        },
        Qt::QueuedConnection);
  });
  return true;
}

void HolderNaming::Cancel() {
  // Set before Join, which would otherwise wait for the walk to finish by itself.
  stop_ = true;
  running_ = false;
  ++run_;
  Join();
}

// Start needs this too: assigning to a std::thread that is still joinable terminates the process.
void HolderNaming::Join() {
  if (worker_.joinable()) worker_.join();
}
