// DVKova: the service tool for digital TV set-top boxes on one serial line.

#include <QApplication>

#include "app/QtMessageFilter.h"
#include "app/TerminalApp.h"

int main(int argc, char* argv[]) {
    // The program reads no command-line arguments: Qt sees only the program name.
    int qtArgc = argc > 0 ? 1 : 0;
    InstallQtMessageFilter();
    QApplication application(qtArgc, argv);

    CTerminalApp app;
    app.InitInstance();
    return QApplication::exec();
}
