#include "FileBar.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include "link/StbLink.h"
#include "res/DialogUnits.h"
#include "res/Resource.h"

CFileBar::CFileBar(QWidget* parent) : QWidget(parent) {
    setObjectName(ResourceObjectName(res::IDD_FILE_BAR));
    // Template 130: 219 x 17 units; the application font stands in for its font.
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
    std::lock_guard lock(m_promptMutex);
    m_released = true;
    m_promptDone.notify_all();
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
    }
    m_button->setText(linkMode == kLinkModeSerial ? QStringLiteral("Open SER")
                                                  : QStringLiteral("Open SDL"));
    PushMode();
}

// Under one lock with SetLink, so a mode chosen while the worker wires the
// bar reaches the engine whichever comes first.
void CFileBar::PushMode() {
    std::lock_guard lock(m_linkMutex);
    if (m_pLink != nullptr) {
        m_pLink->SetMode(m_mode);
    }
}

void CFileBar::SetEraseKey(int flag) {
    std::lock_guard lock(m_linkMutex);
    if (m_pLink != nullptr) {
        m_pLink->SetEraseKey(flag);
    }
}

void CFileBar::SetLink(CStbLink* link) {
    std::lock_guard lock(m_linkMutex);
    m_pLink = link;
}

bool CFileBar::Released() {
    std::lock_guard lock(m_promptMutex);
    return m_released;
}

bool CFileBar::RequestFile(const FileRequest& request) {
    const QString reason = QString::fromStdString(request.reason);
    if (QThread::currentThread() == thread()) {
        // Asked on this thread: waiting for ourselves would never end.
        ServeRequest(0, reason);
        return !Released();
    }
    std::unique_lock lock(m_promptMutex);
    if (m_released) {
        return false;
    }
    const uint64_t ticket = ++m_requested;
    lock.unlock();
    QMetaObject::invokeMethod(
        this, [this, ticket, reason] { ServeRequest(ticket, reason); }, Qt::QueuedConnection);
    lock.lock();
    m_promptDone.wait(lock, [&] { return m_released || m_answered >= ticket; });
    return !m_released;
}

// A dialog that is already open answers the request when it closes.
void CFileBar::ServeRequest(uint64_t ticket, const QString& reason) {
    {
        std::lock_guard lock(m_promptMutex);
        if (m_released || (ticket != 0 && m_answered >= ticket)) {
            return;
        }
    }
    m_requestReason = reason;
    OnOpenFile();
    m_requestReason.clear();
}

void CFileBar::OnOpenFile() {
    if (m_dialog != nullptr) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    if (Released()) {
        return;
    }
    LinkMode mode;
    {
        std::lock_guard lock(m_linkMutex);
        mode = m_mode;
    }
    // Any name may be chosen: the engine finds out when it opens the file.
    // When the engine asked, the title says why.
    const QString title = m_requestReason.isEmpty()
                              ? QStringLiteral("Open")
                              : QStringLiteral("Open: %1").arg(m_requestReason);
    QFileDialog dialog(window(), title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(Filters(mode));
    m_dialog = &dialog;
    const int result = dialog.exec();
    m_dialog = nullptr;
    if (result == QDialog::Accepted && !Released() && !dialog.selectedFiles().isEmpty()) {
        TakePath(dialog.selectedFiles().first());
    }
    AnswerRequests();
}

// The engine holds at most 259 bytes of path; a longer one is refused and
// everything stays as it was.
void CFileBar::TakePath(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    bool taken = bytes.size() < static_cast<qsizetype>(CStbLink::kPathSize);
    if (taken) {
        std::lock_guard lock(m_linkMutex);
        if (m_pLink != nullptr) {
            taken = m_pLink->SetImagePath(bytes.toStdString());
        }
    }
    if (!taken) {
        emit Message(QStringLiteral("The path is longer than %1 characters and was not taken: %2")
                         .arg(CStbLink::kPathSize - 1)
                         .arg(path));
        return;
    }
    m_path = path;
    m_edit->setText(m_path);
}

void CFileBar::AnswerRequests() {
    std::lock_guard lock(m_promptMutex);
    m_answered = m_requested;
    m_promptDone.notify_all();
}

void CFileBar::Release() {
    {
        std::lock_guard lock(m_promptMutex);
        m_released = true;
        m_promptDone.notify_all();
    }
    if (m_dialog != nullptr) {
        m_dialog->reject();
    }
}
