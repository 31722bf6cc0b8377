/*
 * Keeps the newest lines by appending until full, then overwriting in a circle.
 */
#include "Scrollback.h"

#include <algorithm>

CScrollback::CScrollback(int capacity) : m_capacity(std::max(1, capacity)) {}

void CScrollback::Push(const TerminalLine& line) {
    if (Size() < m_capacity) {
        m_lines.push_back(line);
        return;
    }
    m_lines[static_cast<size_t>(m_oldest)] = line;
    m_oldest = (m_oldest + 1) % m_capacity;
}

const TerminalLine* CScrollback::At(int index) const {
    if (index < 0 || index >= Size()) {
        return nullptr;
    }
    // With capacity 3, after four pushes m_oldest is 1, so At(2) reads slot 0.
    return &m_lines[static_cast<size_t>((m_oldest + index) % Size())];
}
