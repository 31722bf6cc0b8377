#include "StatusPanes.h"

#include <QVBoxLayout>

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

CStatusPanes::CStatusPanes(QWidget* parent) : QWidget(parent) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The state carries a device's path, the image row a file's name, the
    // message a device's path, its link and the advice: they wrap.
    m_state = AddRow(rows, this, QStringLiteral("state"), 2);
    m_image = AddRow(rows, this, QStringLiteral("image"), 2);
    m_image->SetWhole(QString::fromLatin1(CBootRows::kNoStbYet));
    // The lock indicators sit at the end of the short boot row, so the
    // message has the bar's whole width.
    m_indicatorRow = new QHBoxLayout;
    m_indicatorRow->setSpacing(4);
    rows->addLayout(m_indicatorRow);
    m_boot = AddRow(m_indicatorRow, this, QStringLiteral("boot"), 1);
    m_message = AddRow(rows, this, QStringLiteral("message"), 4);

    m_heldBack.setSingleShot(true);
    connect(&m_heldBack, &QTimer::timeout, this, [this] { TakeRepaintRequest(true); });
    m_rows.SetRepaintHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] { TakeRepaintRequest(false); }, Qt::QueuedConnection);
    });
}

void CStatusPanes::AddIndicator(QWidget* pane) {
    m_indicatorRow->addWidget(pane);
}

void CStatusPanes::SetState(const QString& text) {
    SetWithTip(m_state, text);
}

void CStatusPanes::SetSerialRow(const QString& text) {
    if (m_rows.SetSerialRow(text.toStdString())) {
        Repaint();
    }
}

void CStatusPanes::TakeRepaintRequest(bool heldBackEnded) {
    CBootRows::Clock::duration wait{};
    if (m_rows.TakeRepaint(CBootRows::Clock::now(), &wait, heldBackEnded)) {
        m_heldBack.stop();
        Repaint();
    } else if (!m_heldBack.isActive()) {
        m_heldBack.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
    }
}

void CStatusPanes::Repaint() {
    const CBootRows::Texts rows = m_rows.Rows();
    SetWithTip(m_image, QString::fromStdString(rows.image));
    SetWithTip(m_boot, QString::fromStdString(rows.boot));
}
