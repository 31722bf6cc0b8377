#include "StatusPanes.h"

#include <QVBoxLayout>

#include "link/ImageStore.h"

namespace {

QLabel* AddRow(QVBoxLayout* rows, QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Long text is cut off rather than widen the window; the tool tip has it whole.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setTextFormat(Qt::PlainText);
    rows->addWidget(label);
    return label;
}

void SetWithTip(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
        label->setToolTip(text);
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
    m_state = AddRow(rows, this, QStringLiteral("state"));
    m_image = AddRow(rows, this, QStringLiteral("image"));
    m_image->setText(QStringLiteral("No STB served yet"));
    m_boot = AddRow(rows, this, QStringLiteral("boot"));
    m_messageRow = new QHBoxLayout;
    m_messageRow->setSpacing(4);
    rows->addLayout(m_messageRow);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_message->setTextFormat(Qt::PlainText);
    m_messageRow->addWidget(m_message, 1);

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
    m_messageRow->addWidget(pane);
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
