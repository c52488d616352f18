#pragma once

#include <platform/ui/View.h>

// The fixed-size holder of a bar item's custom content (the picker's send button): a bar button
// item built on it keeps 90 x 40 whatever the content does. Main thread.
class UIBarCustomView : public platform::View {
    Q_OBJECT
public:
    explicit UIBarCustomView(QWidget *parent = nullptr);

    QSize intrinsicContentSize() const { return QSize(90, 40); }
    QSize sizeHint() const override { return intrinsicContentSize(); }
};
