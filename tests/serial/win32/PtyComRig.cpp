// The Linux side of the Windows port's tests under Wine: pseudo-terminals
// that Wine's registry names as COM ports (scripts/test-windows.sh maps them).
//
//   pty-com-rig DIR
//
// DIR/com1 and DIR/com2 are links to two pseudo-terminals joined like a
// null-modem cable: what one side's port writes, the other side's port reads.
// DIR/com5 is a line that vanishes: the first byte written to it closes its
// master, which hangs the port up; a fresh one then takes its place under the
// same link, for the next test. DIR/com4 is a line nobody reads: what its port
// writes fills the queue, and then its writes wait. DIR/ready appears once
// everything is set up.
// Runs until SIGTERM or SIGINT.
//
// The rig holds every slave open itself: without an opener the master would
// report a hang-up over and over while Wine has the port closed.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

struct Line {
    int master = -1;
    int slave = -1;
};

// A raw pseudo-terminal (no echo, no line editing until Wine sets its own
// line), reached through the link at path.
bool OpenLine(const std::string& path, Line* line) {
    char name[256] = {};
    if (openpty(&line->master, &line->slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return false;
    }
    termios raw{};
    tcgetattr(line->master, &raw);
    cfmakeraw(&raw);
    tcsetattr(line->master, TCSANOW, &raw);
    fcntl(line->master, F_SETFL, fcntl(line->master, F_GETFL) | O_NONBLOCK);
    // Replacing the link in one rename: Wine never finds it missing.
    const std::string temp = path + ".new";
    unlink(temp.c_str());
    if (symlink(name, temp.c_str()) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

void CloseLine(Line* line) {
    close(line->master);
    close(line->slave);
    *line = Line{};
}

// Hands bytes to the other side; drops what it cannot take within a second
// (nobody has that port open and its queue is full).
void Forward(int to, const char* data, ssize_t length) {
    while (length > 0) {
        const ssize_t n = write(to, data, static_cast<size_t>(length));
        if (n > 0) {
            data += n;
            length -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        pollfd out{to, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && poll(&out, 1, 1000) > 0) {
            continue;
        }
        return;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    Line left;
    Line right;
    Line vanishing;
    Line unread;
    if (!OpenLine(dir + "/com1", &left) || !OpenLine(dir + "/com2", &right) ||
        !OpenLine(dir + "/com4", &unread) || !OpenLine(dir + "/com5", &vanishing)) {
        return 1;
    }
    const std::string ready = dir + "/ready";
    if (FILE* f = std::fopen(ready.c_str(), "w")) {
        std::fclose(f);
    }

    char buffer[4096];
    while (g_stop == 0) {
        pollfd fds[3] = {
            {left.master, POLLIN, 0}, {right.master, POLLIN, 0}, {vanishing.master, POLLIN, 0}};
        if (poll(fds, 3, 500) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & POLLIN) != 0) {
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    Forward(i == 0 ? right.master : left.master, buffer, n);
                }
            }
        }
        if ((fds[2].revents & POLLIN) != 0) {
            (void)!read(vanishing.master, buffer, sizeof buffer);
            CloseLine(&vanishing);
            if (!OpenLine(dir + "/com5", &vanishing)) {
                return 1;
            }
        }
    }
    CloseLine(&left);
    CloseLine(&right);
    CloseLine(&vanishing);
    CloseLine(&unread);
    return 0;
}
