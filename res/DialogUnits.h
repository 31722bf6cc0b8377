#pragma once
// Dialog templates give positions in dialog units: a horizontal unit is a
// quarter of the font's average character width, a vertical unit an eighth
// of its height. CDialogUnits turns them into pixels for a given font, edge
// by edge (as the templates' rectangles are mapped), so that neighbouring
// controls meet exactly.

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        m_baseX = metrics.averageCharWidth();
        m_baseY = metrics.height();
    }

    int X(int units) const { return Scale(units, m_baseX, 4); }
    int Y(int units) const { return Scale(units, m_baseY, 8); }

    // A template rectangle (left, top, width, height in dialog units) in pixels.
    QRect Rect(int x, int y, int width, int height) const {
        return QRect(X(x), Y(y), X(x + width) - X(x), Y(y + height) - Y(y));
    }

private:
    // units x base / divisor, rounded to the nearest pixel.
    static int Scale(int units, int base, int divisor) {
        const long product = static_cast<long>(units) * base;
        const long half = divisor / 2;
        return static_cast<int>(product >= 0 ? (product + half) / divisor
                                             : (product - half) / divisor);
    }

    int m_baseX = 4;
    int m_baseY = 8;
};

// The object name under which a control or command with a resource number can
// be found ("id1000").
inline QString ResourceObjectName(int id) {
    return QStringLiteral("id%1").arg(id);
}
