// SPDX-License-Identifier: MIT
// Command frames as the controller receives them. They share the reply layout,
// but their lengths follow the command code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames.h"

namespace sim {

// Total length of a command with this code, 0 for an unknown code. For 0x28 this
// is the fixed part (9); the count in frame byte 6 adds the rest.
size_t CommandLength(uint8_t code);

// Looks at the front of a receive buffer: 0 = wait, 1 = skip one byte, L = a
// whole command frame. A damaged frame costs one byte per attempt, as on the
// utility's side, so a frame starting inside the rubble is still found.
frames::ScanResult ScanCommand(const uint8_t* data, size_t available);

}  // namespace sim
