// DVKova: the service tool for digital TV set-top boxes on one serial line.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/QtMessageFilter.h"
#include "app/TerminalApp.h"

namespace {

// The manual page is made from this text (help2man), so the two say the same.
constexpr const char* kUsage =
    "Usage: dvkova [--help | --version]\n"
    "The window of DVKova, the service tool for digital TV set-top boxes on one\n"
    "serial line: a terminal for the box's console that serves its boot loader a\n"
    "loader image, hands out serial numbers from a list, or tells it to erase its\n"
    "key data. The port, its line settings and the mode are chosen in the window;\n"
    "the program takes no other arguments.\n"
    "\n"
    "Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, and no\n"
    "QT_QPA_PLATFORM), dvkova says so and stops: dvkova-cli serves a box from a\n"
    "terminal or over SSH.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Files:\n"
    "  LCom.cfg       the line settings, in the settings directory:\n"
    "                 $XDG_CONFIG_HOME/dvkova, or ~/.config/dvkova\n"
    "  comN           a symbolic link in the settings directory that points COMn\n"
    "                 at a device; without it COMn is /dev/ttyS<n-1>\n"
    "  dvkovadbg.bin  every byte received, in the working directory\n"
    "\n"
    "Exit status:\n"
    "  0  the window was closed\n"
    "  1  no display\n"
    "  2  bad arguments\n";

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt aborts with a page about platform plugins when it finds no display; a
// technician on a bench over SSH needs the one sentence that says what to run.
bool HasDisplay() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char* argv[]) {
    // Answered before Qt starts, so they work where no window can open.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version" || arg == "-V") {
            std::puts("dvkova " DVKOVA_VERSION);
            return 0;
        }
        std::fprintf(stderr, "dvkova: unknown argument '%s' (see dvkova --help)\n", argv[i]);
        return 2;
    }
    if (!HasDisplay()) {
        std::fputs("dvkova: no display to open the window on; use dvkova-cli on a terminal\n",
                   stderr);
        return 1;
    }

    // Qt sees only the program name: no argument of its own reaches it.
    int qtArgc = argc > 0 ? 1 : 0;
    InstallQtMessageFilter();
    QApplication application(qtArgc, argv);

    CTerminalApp app;
    app.InitInstance();
    return QApplication::exec();
}
