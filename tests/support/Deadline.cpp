/*
 * Turns a fixed end on the steady clock into a poll() time-out, never negative, since that would
 * wait forever.
 */
#include "Deadline.h"

#include <algorithm>

int Deadline::MsLeft() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          m_end - std::chrono::steady_clock::now())
                          .count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1LL << 30));
}
