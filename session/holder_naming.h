// SPDX-License-Identifier: MIT
// Names the program that holds a busy serial device, on a thread of its own.
// A holder that the device's lock does not name is found only by walking
// every process's descriptors, which takes seconds on a machine with a
// million of them: the window's thread must not wait for that.
//
// Threads: Start, Running, Cancel and the destructor run on the owner's
// thread (this object's). One worker at a time explains the failed open again
// with a walk of up to the timing's holderWalkMs, watching a stop flag; its
// text comes back as a queued call on the owner's thread, which emits named()
// unless that run was cancelled meanwhile. Cancel and the destructor set the
// stop flag, which the walk looks at every 64 descriptors, and join the
// worker, so they wait a few milliseconds at most. A result queued for an
// object that is gone is dropped with it.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>

#include "port_access.h"

class HolderNaming : public QObject {
  Q_OBJECT

 public:
  explicit HolderNaming(QObject* parent = nullptr);
  ~HolderNaming() override;

  // Starts naming the holder of `busy`; false, and nothing started, while
  // another naming runs.
  bool Start(const BusyDevice& busy);
  bool Running() const { return running_; }
  // Stops the naming in progress, if any; its result is never emitted.
  void Cancel();

 signals:
  // Why the open failed, in full, with the holder named or said to be
  // unnamable (DescribeOpenFailure's words).
  void named(const QString& text);

 private:
  void Join();

  std::thread worker_;
  std::atomic<bool> stop_{false};
  uint64_t run_ = 0;  // counts the Starts; a result of an earlier run is stale
  bool running_ = false;
};
