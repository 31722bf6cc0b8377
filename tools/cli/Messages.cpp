#include "Messages.h"

#include <atomic>

#include <unistd.h>

#include "ConsoleIo.h"
#include "link/WriteAll.h"
#include "FdTextSink.h"
#include "QueuedOutput.h"

namespace {
struct Route {
    CQueuedOutput* output;
    CFdTextSink* view;
};
// Set and cleared by the main thread around the run; read by whoever says
// something (the worker for a lost port or a full disk, the main thread).
std::atomic<const Route*> g_route{nullptr};
Route g_routeStore{};

void WriteLine(const std::string& line) {
    (void)WriteAll(STDERR_FILENO, line.data(), line.size());
}
} // namespace

void Complain(const std::string& message) {
    std::string line = "dvkova-cli: " + message + "\n";
    const Route* route = g_route.load(std::memory_order_acquire);
    if (route == nullptr) {
        WriteLine(line);
        return;
    }
    CFdTextSink* view = route->view;
    route->output->Post([view, line = std::move(line)] {
        view->FinishLine();
        WriteLine(line);
    });
}

CMessageRoute::CMessageRoute(CQueuedOutput& output, CFdTextSink& view, bool sharedTerminal)
    : m_on(sharedTerminal) {
    if (m_on) {
        g_routeStore = Route{&output, &view};
        g_route.store(&g_routeStore, std::memory_order_release);
    }
}

void CMessageRoute::End() {
    if (m_on) {
        g_route.store(nullptr, std::memory_order_release);
        m_on = false;
    }
}
