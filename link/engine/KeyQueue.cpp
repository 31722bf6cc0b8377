/*
 * One mutex covers each whole call, so pushes and takes never interleave.
 */
#include "KeyQueue.h"

bool CKeyQueue::Push(const void* bytes, size_t count) {
    std::lock_guard lock(m_mutex);
    // The subtraction cannot wrap, since the size never passes kCapacity; adding count could.
    if (count > kCapacity - m_bytes.size()) {
        return false;
    }
    m_bytes.append(static_cast<const char*>(bytes), count);
    return true;
}

std::string CKeyQueue::TakeAll() {
    std::lock_guard lock(m_mutex);
    std::string taken;
    taken.swap(m_bytes);
    return taken;
}

bool CKeyQueue::Empty() const {
    std::lock_guard lock(m_mutex);
    // The answer may be outdated once the lock is released.
    return m_bytes.empty();
}
