// The window tests run under the offscreen platform with one QApplication.

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include "app/QtMessageFilter.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

int main(int argc, char* argv[]) {
    // Listing the tests at build time runs this too, without ctest's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt keeps the file dialog's state under the XDG_CONFIG_HOME it saw
    // first and writes it whenever it likes, also after a test has removed
    // its own settings directory: let it see one that goes once the
    // application has gone.
    TempDir config("dvkova-app-config");
    ScopedEnv xdg("XDG_CONFIG_HOME", config.Path());
    ScopedEnv data("XDG_DATA_HOME", config.Path()); // a serial-number ledger nobody names
    InstallQtMessageFilter(); // as the window program does
    int result = 0;
    {
        QApplication application(argc, argv);
        { QSettings first(QSettings::UserScope, QStringLiteral("QtProject")); }
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
