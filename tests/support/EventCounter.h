#pragma once

#include <QEvent>
#include <QObject>

namespace testsupport {

// Counts the events of one type an object it filters gets.
template<QEvent::Type Counted>
struct EventCounter : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == Counted)
            ++count;
        return false;
    }
};
using PaintCounter = EventCounter<QEvent::Paint>;

} // namespace testsupport
