#pragma once
// A label that shows its whole text whenever it fits in the label's box,
// wrapped onto as many lines as the box is high (a long path may break after
// a '/' or '_' when it must: a zero-width space marks the place, nothing
// visible is added); only a text that does not fit is shortened in the middle to one
// line, and then the tool tip has it whole. The box is the caller's (a fixed geometry or a fixed
// height), so a long text never resizes the window around it.

#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <QShowEvent>

class CFitLabel : public QLabel {
public:
    explicit CFitLabel(QWidget* parent = nullptr) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    // The text to show, and a tool tip (empty: the text itself).
    void SetWhole(const QString& text, const QString& tip = {}) {
        m_whole = text;
        m_tip = tip;
        Fit();
    }
    const QString& Whole() const { return m_whole; }
    // What the label shows, without the marks of where a path may break.
    QString Shown() const { return QString(text()).remove(QChar(0x200B)); }
    // Reserves lines of text: a fixed height, the width left to the layout.
    void SetLines(int lines) {
        setFixedHeight(fontMetrics().lineSpacing() * lines + contentsMargins().top() +
                       contentsMargins().bottom());
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Fit();
    }
    void showEvent(QShowEvent* event) override {
        QLabel::showEvent(event);
        Fit();
    }

private:
    bool Fits(const QString& text) const {
        const QRect box = contentsRect();
        const QRect needed = fontMetrics().boundingRect(QRect(0, 0, box.width(), 1 << 20),
                                                        Qt::TextWordWrap | Qt::AlignLeft, text);
        return needed.width() <= box.width() && needed.height() <= box.height();
    }

    // A label not yet shown has no box of its own to fit: it keeps the whole
    // text until it is shown.
    void Fit() {
        QString shown = m_whole;
        if (isVisible() && !Fits(shown)) {
            shown = Breakable(m_whole);
            if (!Fits(shown)) {
                shown = fontMetrics().elidedText(m_whole, Qt::ElideMiddle, contentsRect().width());
            }
        }
        if (text() != shown) {
            QLabel::setText(shown);
        }
        setToolTip(m_tip.isEmpty() ? m_whole : m_tip);
    }

    static QString Breakable(const QString& text) {
        QString out;
        out.reserve(text.size() + text.size() / 8);
        for (qsizetype i = 0; i < text.size(); ++i) {
            out += text[i];
            const bool inPath = (text[i] == u'/' || text[i] == u'_') && i + 1 < text.size() &&
                                !text[i + 1].isSpace();
            if (inPath) {
                out += QChar(0x200B);
            }
        }
        return out;
    }

    QString m_whole;
    QString m_tip;
};
