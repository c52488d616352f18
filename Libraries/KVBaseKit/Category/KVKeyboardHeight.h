#pragma once

#include <QString>

class QWidget;

// The on-screen keyboard's height: the keyboard host view found in the root view of the last
// window, else 0. The receiver is not used.
double kv_keyboardHeight(const QWidget *view);
// The first direct subview that is a kind of the named class (its meta-object class name, such
// as "platform::Label"), or none.
QWidget *kv_kb_findSubview(const QWidget *view, const QString &className);
// With recursion, the subviews' subviews are searched in order, depth first, when no direct
// subview matches.
QWidget *kv_kb_findSubview(const QWidget *view, const QString &className, bool resursion);

// The class name of the platform's keyboard host view.
extern const char KVKeyboardHostViewClassName[];
