#pragma once
// Waiting for a condition that another thread or process brings about.

#include <chrono>
#include <functional>

#include "support/Deadline.h"

// Checks condition every step until it holds; false once timeout has passed.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = kGenerousWait,
             std::chrono::milliseconds step = std::chrono::milliseconds(2));
