#pragma once

#include <QFont>
#include <QTextLayout>

// The bare cost the benchmarks compare against: a text laid out with QTextLayout alone at a
// width; answers its height.
inline double layOutTextOnly(const QString &text, const QFont &font, double width, QTextOption::WrapMode wrap)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(wrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}
