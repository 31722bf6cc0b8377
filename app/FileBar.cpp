#include "FileBar.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include "link/engine/StbLink.h"
#include "res/DialogUnits.h"
#include "res/Resource.h"

CFileBar::CFileBar(QWidget* parent) : QWidget(parent) {
    setObjectName(ResourceObjectName(res::IDD_FILE_BAR));
    // The bar is dialog 130 of res/Resource.h: 219 x 17 dialog units
    // (res/DialogUnits.h); the application font stands in for its font.
    const CDialogUnits du(font());
    setFixedSize(du.X(219), du.Y(17));

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(ResourceObjectName(res::IDC_PATH));
    m_edit->setGeometry(du.Rect(3, 2, 168, 12));

    m_button = new QPushButton(QStringLiteral("Open SDL"), this);
    m_button->setObjectName(ResourceObjectName(res::IDC_OPEN_FILE));
    m_button->setGeometry(du.Rect(174, 2, 45, 12));
    m_button->setDefault(true);

    connect(m_button, &QPushButton::clicked, this, &CFileBar::OnOpenFile);
    // Enter in the edit presses the default button; the typed text is not used.
    connect(m_edit, &QLineEdit::returnPressed, this, &CFileBar::OnOpenFile);
}

CFileBar::~CFileBar() {
    // Nobody may be left waiting on a bar that is gone.
    m_wait.Release();
}

QStringList CFileBar::Filters(int mode) {
    if (mode == kLinkModeSerial) {
        return {QStringLiteral("DV SER Files (*.ser)"), QStringLiteral("All Files (*)")};
    }
    return {QStringLiteral("IA SDL Files (*.sdl *.k?\?)"), QStringLiteral("All Files (*)")};
}

void CFileBar::SetMode(int mode) {
    const LinkMode linkMode = mode == kLinkModeSerial ? kLinkModeSerial : kLinkModeDownload;
    {
        std::lock_guard lock(m_linkMutex);
        m_mode = linkMode;
        if (m_pLink != nullptr) {
            m_pLink->SetMode(linkMode);
        }
    }
    ShowMode(Mode());
}

void CFileBar::SetEraseKey(int flag) {
    std::lock_guard lock(m_linkMutex);
    if (m_pLink != nullptr) {
        m_pLink->SetEraseKey(flag);
    }
}

// Under one lock with SetMode, so a mode chosen while the bar is wired
// reaches the engine whichever comes first.
void CFileBar::SetLink(CStbLink* link) {
    std::lock_guard lock(m_linkMutex);
    m_pLink = link;
    if (m_pLink != nullptr) {
        m_pLink->SetMode(m_mode);
    }
}

LinkMode CFileBar::Mode() {
    std::lock_guard lock(m_linkMutex);
    return m_pLink != nullptr ? m_pLink->Mode() : m_mode;
}

// The button and the edit follow the mode; each mode shows its own file.
void CFileBar::ShowMode(LinkMode mode) {
    const QString text =
        mode == kLinkModeSerial ? QStringLiteral("Open SER") : QStringLiteral("Open SDL");
    if (m_button->text() != text) {
        m_button->setText(text);
    }
    if (m_edit->text() != Path(mode)) {
        m_edit->setText(Path(mode));
    }
}

void CFileBar::Remember(LinkMode mode, const QString& path) {
    m_paths[mode == kLinkModeSerial ? 1 : 0] = path;
    if (Mode() == mode) {
        m_edit->setText(path);
    }
}

FileAnswer CFileBar::RequestFile(const FileRequest& request) {
    const std::optional<uint64_t> ticket = m_wait.Enter(request);
    if (!ticket) {
        return FileAnswer::Stopping();
    }
    if (QThread::currentThread() == thread()) {
        ServeRequests();
        // Asked from inside an open dialog's event loop: waiting for that
        // dialog here would never end, so this request is not served now.
        m_wait.Answer(*ticket, FileAnswer::Cancelled());
    } else {
        QMetaObject::invokeMethod(this, &CFileBar::ServeRequests, Qt::QueuedConnection);
    }
    return m_wait.Wait(*ticket);
}

// One dialog per mode asked for, oldest request first. An open dialog
// answers the requests of its mode when it closes, and then serves the rest.
void CFileBar::ServeRequests() {
    while (m_dialog == nullptr) {
        const std::optional<CPromptWait::Pending> pending = m_wait.Oldest();
        if (!pending) {
            return;
        }
        const LinkMode mode = pending->request.mode;
        const FileAnswer answer = RunDialog(mode, QString::fromStdString(pending->request.reason));
        if (answer.kind == FileAnswer::Kind::Chosen) {
            Remember(mode, QFile::decodeName(QByteArray::fromStdString(answer.path)));
        }
        m_wait.AnswerAll(mode, answer);
    }
}

void CFileBar::OnOpenFile() {
    if (m_dialog != nullptr) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    if (m_wait.Released()) {
        return;
    }
    const LinkMode mode = Mode();
    const FileAnswer answer = RunDialog(mode, QString());
    if (answer.kind == FileAnswer::Kind::Chosen) {
        {
            std::lock_guard lock(m_linkMutex);
            if (m_pLink != nullptr) {
                m_pLink->SetPath(mode, answer.path);
            }
        }
        Remember(mode, QFile::decodeName(QByteArray::fromStdString(answer.path)));
        emit FileChosen(mode, QFile::decodeName(QByteArray::fromStdString(answer.path)));
    }
    m_wait.AnswerAll(mode, answer); // an engine's request that came meanwhile
    ServeRequests();
}

// Any name may be chosen: the engine finds out when it opens the file. When
// the engine asked, the title says why. The engine holds at most 259 bytes
// of path; a longer one is refused, said, and counts as a cancel.
FileAnswer CFileBar::RunDialog(LinkMode mode, const QString& reason) {
    const QString title =
        reason.isEmpty() ? QStringLiteral("Open") : QStringLiteral("Open: %1").arg(reason);
    QFileDialog dialog(window(), title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(Filters(mode));
    m_dialog = &dialog;
    const int result = dialog.exec();
    m_dialog = nullptr;
    if (m_wait.Released()) {
        return FileAnswer::Stopping();
    }
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return FileAnswer::Cancelled();
    }
    const QString path = dialog.selectedFiles().first();
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= static_cast<qsizetype>(CStbLink::kPathSize)) {
        emit Message(QStringLiteral("The path is longer than %1 characters and was not taken: %2")
                         .arg(CStbLink::kPathSize - 1)
                         .arg(path));
        return FileAnswer::Cancelled();
    }
    return FileAnswer::Chosen(bytes.toStdString());
}

void CFileBar::Release() {
    m_wait.Release();
    if (m_dialog != nullptr) {
        m_dialog->reject();
    }
}
