#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace platform {
class ProgressHUD;
}

// Transient overlays on any view (a screen's view or a window), main thread only. At most one
// overlay per view is used: each call but the call-screen notice reuses the one that is there,
// keeping its mode, margin, square, minimum size, touch handling, colours, fonts and completion
// unless the call sets them. Durations are seconds; 0 or less leaves the overlay up until
// kv_hideHUD. Pictures come from KVProgressHUD.bundle.

using KVHUDCompletion = std::function<void()>;

// The view's overlay, reused (texts, custom view and a pending hide cleared) or created (dark
// panel at 0.6, white content, 14-point details label with unlimited lines).
platform::ProgressHUD *buildHUDIfNeed(QWidget *view);

platform::ProgressHUD *kv_showActivity(QWidget *view);
// A spinner with the text, until hidden.
platform::ProgressHUD *kv_showActivityMessage(QWidget *view, const QString &text);
// A square loading panel with the 17-frame animation and the text, until hidden.
platform::ProgressHUD *kv_showQZJMessage(QWidget *view, const QString &text);
// A text toast; touches pass through.
void kv_showMessage(QWidget *view, const QString &text, double duration);
void kv_showMessage(QWidget *view, const QString &text, double duration, KVHUDCompletion completion);
// A text toast on a fresh overlay (the view's overlay is hidden first); touches pass through.
void kv_showMessageWithGestureEnable(QWidget *view, const QString &text, double duration);
// The success panel.
void kv_showSuccess(QWidget *view, const QString &text, double duration);
void kv_showSuccess(QWidget *view, const QString &text, double duration, KVHUDCompletion completion);
// The error panel; a text of 8 or more UTF-16 units becomes a 3-second text toast instead.
void kv_showError(QWidget *view, const QString &text, double duration);
void kv_showError(QWidget *view, const QString &text, double duration, KVHUDCompletion completion);
// A panel around the caller's view (which the overlay then owns) with the text.
platform::ProgressHUD *kv_showMessageCustomView(QWidget *view, const QString &text, QWidget *customView);
platform::ProgressHUD *kv_showMessageCustomView(QWidget *view, const QString &text, QWidget *customView, double duration);
platform::ProgressHUD *kv_showMessageCustomView(QWidget *view, const QString &text, QWidget *customView, double duration,
                                                KVHUDCompletion complection);
// The call screen's notice: always a fresh, lighter overlay with an icon by type (0 reminder,
// 2 unmuted, else the white reminder) before the text; touches pass through. An overlay that
// was there vanishes at once without its completion.
platform::ProgressHUD *kv_showMeetingErrorActivityMessage(QWidget *view, const QString &text, double duration,
                                                          quint64 type);
// Hides the view's overlay, animated; false when there was none.
bool kv_hideHUD(QWidget *view);
