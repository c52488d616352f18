/*
 * Measures the on-screen keyboard by finding its host view by class name among the direct children
 * of the last window's root view. A missing window, root controller, loaded view or host view each
 * gives height 0.
 */
#include "KVKeyboardHeight.h"

#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <QWidget>

const char KVKeyboardHostViewClassName[] = "platform::KeyboardHostView";

QWidget *kv_kb_findSubview(const QWidget *view, const QString &className) { return kv_kb_findSubview(view, className, false); }

QWidget *kv_kb_findSubview(const QWidget *view, const QString &className, bool resursion)
{
    if (!view)
        return nullptr;
    const QByteArray name = className.toLatin1();
    const QList<QWidget *> subviews = view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : subviews) {
        // inherits also accepts subclasses of the named class. The view passed in is never tested
        // itself, only what lies below it.
        if (w->inherits(name.constData()))
            return w;
    }
    if (!resursion)
        return nullptr;
    // All direct subviews have been tested by now, so a match at this level wins over a deeper one
    // in an earlier sibling.
    for (QWidget *w : subviews) {
        if (QWidget *found = kv_kb_findSubview(w, className, true))
            return found;
    }
    return nullptr;
}

double kv_keyboardHeight(const QWidget *)
{
    const QList<platform::Window *> windows = platform::Window::windows();
    if (windows.isEmpty())
        return 0;
    platform::ViewController *root = windows.last()->rootViewController();
    if (!root || !root->viewIfLoaded())
        return 0;
    QWidget *host = kv_kb_findSubview(root->viewIfLoaded(), QString::fromLatin1(KVKeyboardHostViewClassName));
    return host ? host->height() : 0;
}
