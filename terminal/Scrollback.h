#pragma once
// The lines that scrolled off the top of the 80x25 grid, oldest first, up to
// a fixed count: once full, each new line pushes the oldest out. The memory
// is bounded by the count (81 bytes a line), whatever the STB prints.
//
// Not thread-safe: the terminal model keeps it under its own lock.

#include <array>
#include <cstdint>
#include <vector>

struct TerminalLine {
    std::array<char, 80> text{};
    bool wrapped = false; // the text goes on in the next line (the cursor wrapped here)
};

class CScrollback {
public:
    explicit CScrollback(int capacity);

    void Push(const TerminalLine& line);
    int Size() const { return static_cast<int>(m_lines.size()); }
    int Capacity() const { return m_capacity; }
    // index 0 is the oldest line held; outside 0..Size()-1 a null pointer.
    const TerminalLine* At(int index) const;

private:
    int m_capacity;
    std::vector<TerminalLine> m_lines; // grows to m_capacity, then a ring
    int m_oldest = 0;                  // where the ring starts once full
};
