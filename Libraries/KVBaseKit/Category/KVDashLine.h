#pragma once

#include <QColor>
#include <QWidget>

// Adds a dashed line on top of the view: dashes and gaps of the spacing (whole points) in the
// colour and thickness, along the line from the layer's top left to its bottom right. The layer
// has the view's size and is centred on (0, height / 2) for type 0, else on (width / 2, 0).
// Answers the layer (a child of the view); it stays until removed.
QWidget *kv_drawDashLine(QWidget *view, double thickness, double lineSpacing, const QColor &lineColor,
                         qint64 dashLineType);
