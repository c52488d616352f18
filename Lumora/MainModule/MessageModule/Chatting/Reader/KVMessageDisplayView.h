#pragma once

#include <platform/ui/TextView.h>

#include <functional>

// The reader's text: read-only, whose edit actions are select-all, copy and "转发" only.
// Main thread.
class KVMessageDisplayView : public platform::TextView {
    Q_OBJECT
public:
    explicit KVMessageDisplayView(QWidget *parent = nullptr);

    static inline const QString kForwardingAction = QStringLiteral("forwarding:");

    bool canPerformAction(EditAction action, QObject *sender) const override;
    // The edit menu: the view's select-all and copy, and "转发"; nothing else.
    bool respondsToMenuAction(const QString &action) const override;
    bool canPerformMenuAction(const QString &action) const override;
    void performMenuAction(const QString &action) override;
    void setForwardingClickedHandle(std::function<void(KVMessageDisplayView *)> handle) { m_forwarding = std::move(handle); }
    // The "转发" item.
    void forwarding();

private:
    std::function<void(KVMessageDisplayView *)> m_forwarding;
};
