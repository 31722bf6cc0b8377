/*
 * Tests the condition before the deadline, so even a zero timeout checks it once.
 */
#include "WaitFor.h"

#include <thread>

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds step) {
    const Deadline deadline(timeout);
    while (!condition()) {
        if (deadline.Passed()) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}
