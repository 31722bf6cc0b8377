#pragma once
// dvkova-cli --keys: the keys typed on the terminal go to the STB.
//
// Start puts the terminal into raw input (no line editing, no echo, no
// signals from keys: Ctrl-C is the byte 0x03 for the STB; output is left as
// it is) and reads it on a thread of its own, handing each run of bytes to
// send. Enter gives CR; the DEL byte that most terminals send for Backspace
// goes out as BS, as in the window. Ctrl-] (0x1D) is not sent: it calls quit.
//
// While the file prompt asks for a path, Pause gives the terminal back its
// own line input and the reader leaves standard input alone; Resume makes it
// raw again. Stop (and the destructor) ends the reader and restores the
// terminal as Start found it, on every way out that runs it.
//
// Linux (TerminalKeys.cpp); on Windows Start refuses (TerminalKeysWin32.cpp).

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "link/platform/WakeEvent.h"

class CTerminalKeys {
public:
    using SendFn = std::function<void(const char* bytes, size_t count)>;

    // fd is the terminal to read (it is not closed). send and quit run on the reader.
    CTerminalKeys(int fd, SendFn send, std::function<void()> quit);
    ~CTerminalKeys();
    CTerminalKeys(const CTerminalKeys&) = delete;
    CTerminalKeys& operator=(const CTerminalKeys&) = delete;

    // False (and *error says why) when fd is no terminal or cannot be set raw.
    bool Start(std::string* error);
    // Any thread; nothing before Start or after Stop. Pause returns once the
    // reader has let go of the input and the terminal has its line input.
    void Pause();
    void Resume();
    void Stop();

    static constexpr char kQuitByte = 0x1D; // Ctrl-]

private:
    enum class State { Idle, Running, Pausing, Paused, Stopping };

    void Run();
    // Returns false when the reader should end (stop, or the input ended).
    bool WaitWhilePaused();
    void Hand(const char* bytes, size_t count);
    bool SetRaw(bool raw);

    int m_fd;
    SendFn m_send;
    std::function<void()> m_quit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Idle;
    CWakeEvent m_wake; // set to make the reader look at m_state
    std::thread m_reader;
    struct Saved;
    Saved* m_saved = nullptr; // the terminal's mode before Start
};
