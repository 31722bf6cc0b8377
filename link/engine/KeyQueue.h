#pragma once
// Bytes the user typed for the STB's console, waiting for the engine's
// worker, which writes them between answers (never inside one).
//
// Any thread pushes; the worker takes. Bounded: a push that does not fit
// whole is refused whole, so a held-down key or a paste into a stalled line
// cannot grow memory, and no key arrives with a part of it missing.

#include <cstddef>
#include <mutex>
#include <string>

class CKeyQueue {
public:
    static constexpr size_t kCapacity = 4096;

    // False (nothing queued) when the bytes do not fit beside those waiting.
    bool Push(const void* bytes, size_t count);
    // Everything waiting, in the order pushed; the queue is empty after.
    std::string TakeAll();
    bool Empty() const;

private:
    mutable std::mutex m_mutex;
    std::string m_bytes;
};
