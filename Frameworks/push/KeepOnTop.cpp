/*
 * Raises a layer again after its parent widget gains a child. An event filter on the parent
 * notices the addition and queues the raise on the main loop.
 */
#include "KeepOnTop.h"

#include <platform/DispatchQueue.h>

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace push {

namespace {
class OnTopFilter : public QObject {
public:
    // The layer owns its filter, so deleting the layer also ends the watching.
    explicit OnTopFilter(QWidget *layer) : QObject(layer), m_layer(layer) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Several children added before the queued raise runs share that one raise.
        if (event->type() == QEvent::ChildAdded && !m_pending && m_layer && watched == m_layer->parentWidget()) {
            m_pending = true;
            QPointer<OnTopFilter> self(this);
            platform::mainQueue().async([self] {
                if (!self)
                    return;
                self->m_pending = false;
                if (self->m_layer && self->m_layer->isVisible())
                    self->m_layer->raise();
            });
        }
        // The event is only observed; the parent still handles it.
        return false;
    }

private:
    QPointer<QWidget> m_layer;
    bool m_pending = false;
};
} // namespace

void keepOnTop(QWidget *layer)
{
    if (!layer || !layer->parentWidget())
        return;
    layer->parentWidget()->installEventFilter(new OnTopFilter(layer));
}

} // namespace push
