// Waiting in tests for something another thread or process brings about.
#pragma once

#include <chrono>
#include <functional>

// Polls `condition` until it holds or `limit` passes; `between` runs after each
// failed try (for example to let a window handle its messages).
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10),
               const std::function<void()>& between = {});
