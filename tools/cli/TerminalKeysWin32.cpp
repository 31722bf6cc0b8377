#include "TerminalKeys.h"

// The Windows console has its own key events; reading them raw is not done yet.

struct CTerminalKeys::Saved {};

CTerminalKeys::CTerminalKeys(int fd, SendFn send, std::function<void()> quit)
    : m_fd(fd), m_send(std::move(send)), m_quit(std::move(quit)) {}

CTerminalKeys::~CTerminalKeys() {
    delete m_saved;
}

bool CTerminalKeys::Start(std::string* error) {
    *error = "--keys is not available on Windows yet";
    return false;
}

void CTerminalKeys::Pause() {}
void CTerminalKeys::Resume() {}
void CTerminalKeys::Stop() {}
