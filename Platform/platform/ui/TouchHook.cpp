#include "TouchHook.h"

#include "../DispatchQueue.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <vector>

namespace platform {

namespace {
struct TouchHookEntry {
    TouchHook::Token token;
    TouchHook::Handler handler;
};

class TouchWatcher : public QObject {
public:
    static TouchWatcher &shared()
    {
        static TouchWatcher *watcher = new TouchWatcher;
        return *watcher;
    }
    std::vector<TouchHookEntry> entries;
    TouchHook::Token next = 0;

    bool eventFilter(QObject *obj, QEvent *e) override
    {
        TouchPhase phase;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            phase = TouchPhase::Began;
            break;
        case QEvent::MouseMove:
            if (!(static_cast<QMouseEvent *>(e)->buttons() & Qt::LeftButton))
                return false;
            phase = TouchPhase::Moved;
            break;
        case QEvent::MouseButtonRelease:
            phase = TouchPhase::Ended;
            break;
        default:
            return false;
        }
        if (!obj->isWidgetType() || entries.empty())
            return false;
        auto *widget = static_cast<QWidget *>(obj);
        // An event the child ignored goes on to its parents: the touch's view is the first.
        if (e == m_last && m_lastView && widget->isAncestorOf(m_lastView))
            return false;
        m_last = e;
        m_lastView = widget;
        // After delivery: the hooks run once the event has been handled. Only the hooks there
        // when the touch came hear of it: one added while it was delivered (the edit menu a
        // right click brings, which hides on a touch outside it) must not take the touch that
        // brought it for a later one.
        QPointer<QWidget> view(widget);
        std::vector<TouchHook::Token> hearing;
        hearing.reserve(entries.size());
        for (const TouchHookEntry &entry : entries)
            hearing.push_back(entry.token);
        mainQueue().async([this, view, phase, hearing = std::move(hearing)] {
            for (const TouchHook::Token token : hearing) {
                const auto it = std::find_if(entries.begin(), entries.end(),
                                             [&](const TouchHookEntry &e) { return e.token == token; });
                if (it == entries.end())
                    continue; // removed since
                const TouchHook::Handler handler = it->handler; // a hook may remove hooks
                handler(view.data(), phase);
            }
        });
        return false;
    }

private:
    TouchWatcher() { qApp->installEventFilter(this); }
    const QEvent *m_last = nullptr;
    QPointer<QWidget> m_lastView;
};
} // namespace

TouchHook::Token TouchHook::add(Handler handler)
{
    TouchWatcher &w = TouchWatcher::shared();
    const Token token = ++w.next;
    w.entries.push_back({token, std::move(handler)});
    return token;
}

void TouchHook::remove(Token token)
{
    std::erase_if(TouchWatcher::shared().entries, [token](const TouchHookEntry &e) { return e.token == token; });
}

} // namespace platform
