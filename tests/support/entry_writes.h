// SPDX-License-Identifier: MIT
// The entry writes a simulated controller received, read from its frame log.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "controller_sim.h"

struct EntryWrite {
  int entry = 0;
  int offset = 0;
  int count = 0;
  std::vector<uint8_t> bytes;
  std::chrono::steady_clock::time_point time{};  // when it arrived; not compared
  bool operator==(const EntryWrite& other) const {
    return entry == other.entry && offset == other.offset && count == other.count &&
           bytes == other.bytes;
  }
};

std::vector<EntryWrite> EntryWrites(const sim::ControllerSim& controller);
