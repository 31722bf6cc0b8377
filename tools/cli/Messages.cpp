#include "Messages.h"

#include <atomic>

#include <unistd.h>

#include "ConsoleIo.h"
#include "FdTextSink.h"
#include "QueuedOutput.h"
#include "link/platform/WriteAll.h"

namespace {
// Set and cleared by the main thread around the run; read by whoever says
// something (the worker for a lost port or a full disk, the main thread).
std::atomic<const CMessageRoute*> g_route{nullptr};

void WriteLine(const std::string& line) {
    (void)WriteAll(STDERR_FILENO, line.data(), line.size());
}
} // namespace

void Complain(const std::string& message) {
    std::string line = "dvkova-cli: " + message + "\n";
    if (const CMessageRoute* route = g_route.load(std::memory_order_acquire)) {
        route->Post(std::move(line));
    } else {
        WriteLine(line);
    }
}

CMessageRoute::CMessageRoute(CQueuedOutput& output, CFdTextSink& view, bool sharedTerminal)
    : m_output(output), m_view(view), m_on(sharedTerminal) {
    if (m_on) {
        g_route.store(this, std::memory_order_release);
    }
}

void CMessageRoute::Post(std::string line) const {
    CFdTextSink& view = m_view;
    m_output.Post([&view, line = std::move(line)] {
        view.FinishLine();
        WriteLine(line);
    });
}

void CMessageRoute::End() {
    if (m_on) {
        g_route.store(nullptr, std::memory_order_release);
        m_on = false;
    }
}
