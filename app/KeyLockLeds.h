#pragma once
// Caps Lock, Num Lock and Scroll Lock as the keyboard LEDs show them.
//
// Qt has no call for the lock states, so they are read from the LED class of
// the kernel: /sys/class/leds/<device>::capslock/brightness (numlock,
// scrolllock alike), nonzero while lit. A lock counts as on while any
// keyboard's LED for it is lit. Without such LEDs (no keyboard, or a
// container without /sys/class/leds) every lock reads as off.

#include <string>

class CKeyLockLeds {
public:
    enum class Lock { Caps, Num, Scroll };

    explicit CKeyLockLeds(std::string ledsDirectory = "/sys/class/leds");

    // True while some LED of that lock is lit.
    bool IsOn(Lock lock) const;
    // True when at least one LED of that lock exists.
    bool Exists(Lock lock) const;

private:
    // Calls visit(brightness file path) for each LED of the lock; stops when it returns true.
    template <typename Visit> bool AnyLed(Lock lock, Visit visit) const;

    std::string m_directory;
};
