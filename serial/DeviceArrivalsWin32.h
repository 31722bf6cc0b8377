#pragma once
// Tells when Windows announces that a COM port has arrived (a USB serial
// adapter plugged in): a message-only window on a thread of its own,
// registered for the COM port device interface's notifications
// (RegisterDeviceNotification), sets an event on each WM_DEVICECHANGE
// arrival. The thread sleeps in GetMessage in between: no timer runs.
//
// Where nothing is announced (Wine), or the window cannot be made, the event
// is simply never set; the caller's own tries still find the port.
//
// Made and destroyed on one thread; the event may be waited on anywhere.

#include <future>
#include <thread>

#include "link/platform/WakeEvent.h"

class CDeviceArrivals {
public:
    CDeviceArrivals();
    // Closes the window and ends its thread.
    ~CDeviceArrivals();
    CDeviceArrivals(const CDeviceArrivals&) = delete;
    CDeviceArrivals& operator=(const CDeviceArrivals&) = delete;

    // Set on each arrival; the waiter clears it.
    CWakeEvent& Arrived() { return m_arrived; }

private:
    // The thread: makes the window, hands it over through made, and serves it.
    void Run(std::promise<void*>* made);

    CWakeEvent m_arrived;
    void* m_window = nullptr; // HWND (nullptr: none); set by the constructor
    std::thread m_thread;
};
