#include "StatusPanes.h"

#include <QVBoxLayout>

#include "link/ImageStore.h"
#include "res/FitLabel.h"

namespace {

// A row of lines text lines: long text wraps rather than widen the window,
// and only what would not fit even then is shortened (whole on the tool tip).
CFitLabel* AddRow(QBoxLayout* rows, QWidget* parent, const QString& name, int lines) {
    auto* label = new CFitLabel(parent);
    label->setObjectName(name);
    label->SetLines(lines);
    rows->addWidget(label, 1);
    return label;
}

void SetWithTip(CFitLabel* label, const QString& text) {
    if (label->Whole() != text) {
        label->SetWhole(text);
    }
}

} // namespace

QString DescribeImageForStatus(const ImageIdentity& image) {
    return QStringLiteral("%1, %2 bytes, %3 segments, sha256 %4")
        .arg(QString::fromStdString(image.name))
        .arg(image.size)
        .arg(image.segments)
        .arg(QString::fromStdString(image.sha256.substr(0, kShortShaDigits)));
}

CStatusPanes::CStatusPanes(QWidget* parent) : QWidget(parent) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The state carries a device's path, the image row a file's name, the
    // message a device's path, its link and the advice: they wrap.
    m_state = AddRow(rows, this, QStringLiteral("state"), 2);
    m_image = AddRow(rows, this, QStringLiteral("image"), 2);
    m_image->SetWhole(QStringLiteral("No STB served yet"));
    // The lock indicators sit at the end of the short boot row, so the
    // message has the bar's whole width.
    m_indicatorRow = new QHBoxLayout;
    m_indicatorRow->setSpacing(4);
    rows->addLayout(m_indicatorRow);
    m_boot = AddRow(m_indicatorRow, this, QStringLiteral("boot"), 1);
    m_message = AddRow(rows, this, QStringLiteral("message"), 4);

    m_heldBack.setSingleShot(true);
    connect(&m_heldBack, &QTimer::timeout, this, [this] {
        m_gate.Allow(CRepaintGate::Clock::now(), true);
        Repaint();
    });
    m_progress.SetChangeHandler([this](const BootProgressState& state) {
        const bool begunOrEnded = state.phase != BootProgressState::Phase::Running ||
                                  (state.segmentsAsked == 0 && state.bytesServed == 0);
        RequestRepaint(begunOrEnded);
    });
}

void CStatusPanes::AddIndicator(QWidget* pane) {
    m_indicatorRow->addWidget(pane);
}

void CStatusPanes::SetState(const QString& text) {
    SetWithTip(m_state, text);
}

void CStatusPanes::SetSerialRow(const QString& text) {
    if (m_serialRow != text) {
        m_serialRow = text;
        Repaint();
    }
}

void CStatusPanes::OnImage(const ImageIdentity& image, bool changed) {
    m_progress.OnImage(image, changed); // counted before the repaint reads it
    {
        std::lock_guard lock(m_mutex);
        m_imageText = DescribeImageForStatus(image);
        m_imageChanged = changed;
    }
    RequestRepaint(true);
}

void CStatusPanes::OnPortEvent(PortEventKind kind, const std::string& detail) {
    m_progress.OnPortEvent(kind, detail);
}

void CStatusPanes::RequestRepaint(bool urgent) {
    if (urgent) {
        m_urgent.store(true);
    }
    if (!m_posted.exchange(true)) {
        QMetaObject::invokeMethod(
            this, [this] { TakeRepaintRequest(); }, Qt::QueuedConnection);
    }
}

void CStatusPanes::TakeRepaintRequest() {
    m_posted.store(false);
    const auto now = CRepaintGate::Clock::now();
    if (m_gate.Allow(now, m_urgent.exchange(false))) {
        m_heldBack.stop();
        Repaint();
    } else if (!m_heldBack.isActive()) {
        m_heldBack.start(std::chrono::ceil<std::chrono::milliseconds>(m_gate.Wait(now)));
    }
}

void CStatusPanes::Repaint() {
    QString image;
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        image = m_imageText;
        changed = m_imageChanged;
    }
    if (!m_serialRow.isEmpty()) {
        SetWithTip(m_image, m_serialRow);
        SetWithTip(m_boot, QString()); // a download's progress is not this mode's
        return;
    }
    if (image.isEmpty()) {
        SetWithTip(m_image, QStringLiteral("No STB served yet"));
    } else {
        SetWithTip(m_image,
                   (changed ? QStringLiteral("Image changed: ") : QStringLiteral("Image: ")) +
                       image);
    }
    SetWithTip(m_boot, QString::fromStdString(m_progress.Line()));
}
