#include "AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/TerminalApp.h"
#include "res/DialogUnits.h"
#include "res/Resource.h"

// The About box is dialog 100 of res/Resource.h, laid out in dialog units
// (res/DialogUnits.h turns them into pixels): 235 x 55.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Dravin Kova"));
    setObjectName(ResourceObjectName(res::IDD_ABOUTBOX));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const CDialogUnits du(font());
    setFixedSize(du.X(235), du.Y(55));

    // An icon control shows the icon at its own size from the control's corner.
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const QRect iconRect = du.Rect(11, 17, 20, 20);
    icon->setPixmap(CTerminalApp::ProgramIcon().pixmap(32, 32));
    icon->setGeometry(iconRect.x(), iconRect.y(), 32, 32);

    auto* text = new QLabel(QStringLiteral("DVKova Version 1.0"), this);
    text->setTextFormat(Qt::PlainText);
    text->setGeometry(du.Rect(40, 10, 119, 8));
    text->resize(std::max(text->width(), text->sizeHint().width()),
                 std::max(text->height(), text->sizeHint().height()));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(ResourceObjectName(res::IDOK));
    ok->setGeometry(du.Rect(178, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
