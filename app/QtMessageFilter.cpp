#include "app/QtMessageFilter.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler g_next = nullptr;

// Started outside a desktop login (su, sudo, ssh -X, a container) there is no
// XDG_RUNTIME_DIR; Qt then uses a private directory of its own, which works,
// and says so at every start. The program keeps nothing there.
bool Unactionable(QtMsgType type, const QString& message) {
    return type == QtWarningMsg &&
           message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!Unactionable(type, message)) {
        g_next(type, context, message);
    }
}

} // namespace

void InstallQtMessageFilter() {
    if (g_next == nullptr) {
        g_next = qInstallMessageHandler(Filter);
    }
}
