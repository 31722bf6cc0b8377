// The window program as main.cpp starts it, with one addition for the
// download benchmark: the loader image is handed to the engine up front, as
// if the technician had chosen it, since no one answers a file dialog here.
//
//   bench_window [--image PATH]

#include <QApplication>

#include <cstring>

#include "app/MainFrame.h"
#include "app/TerminalApp.h"

int main(int argc, char* argv[]) {
    const char* image = argc == 3 && std::strcmp(argv[1], "--image") == 0 ? argv[2] : nullptr;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    CTerminalApp app;
    app.InitInstance();
    if (image != nullptr && !app.MainFrame()->m_link.SetImagePath(image)) {
        return 2;
    }
    return QApplication::exec();
}
