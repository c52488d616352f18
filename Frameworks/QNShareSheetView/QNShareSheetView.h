#pragma once

#include "QNShareSheetItem.h"

#include <platform/ui/View.h>

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>

namespace platform {
class Button;
class Label;
}

// The share sheet over the key window (its popup layer): a darkened background and a panel
// at the bottom with the title, the share items (upper row, absent when empty), the function
// items (lower row) and a cancel button. A tap on the background or cancel hides it; a tap on
// an item hides it and then runs the item's handler. The disappear block runs once after the
// sheet has left the screen, however it was closed, and the sheet deletes itself afterwards.
// Main thread.
class QNShareSheetView : public platform::View {
    Q_OBJECT
public:
    static QNShareSheetView *shareViewWithShareItems(const QList<QNShareSheetItemPtr> &shareItems,
                                                     const QList<QNShareSheetItemPtr> &functionItems,
                                                     const QString &titleS);

    // Translates the sheet's own text (its cancel button, key "取消"); the key stands without
    // one. Set once at start-up.
    static void setTextProvider(std::function<QString(const QString &)> provider);

    // A translucent panel lets the screen show through; off, the panel is opaque white.
    void setTranslucentEnable(bool enable);
    bool translucentEnable() const { return m_translucent; }
    // Shows on the key window (nothing without one). Showing twice does nothing.
    void show();
    void hide();
    bool isShowing() const { return m_showing; }
    void setDidShareSheetViewDisappearBlock(std::function<void()> block) { m_disappear = std::move(block); }

    QString title() const;
    platform::View *panel() const { return m_panel; }
    platform::Button *cancelButton() const { return m_cancel; }
    // Share items first, then function items, in order.
    QList<platform::Button *> itemButtons() const { return m_buttons; }
    // The title under an item's button.
    platform::Label *titleLabelOfItem(platform::Button *button) const { return m_labels.value(button); }

    static constexpr double kItemSide = 60;
    static constexpr double kRowHeight = 100;

protected:
    void layoutSubviews() override;

private:
    QNShareSheetView(const QList<QNShareSheetItemPtr> &shareItems, const QList<QNShareSheetItemPtr> &functionItems,
                     const QString &title);
    void addRow(const QList<QNShareSheetItemPtr> &items, QList<platform::Button *> &row);
    void tapped(const QNShareSheetItemPtr &item);

    QList<QNShareSheetItemPtr> m_shareItems;
    QList<QNShareSheetItemPtr> m_functionItems;
    QList<platform::Button *> m_shareRow;
    QList<platform::Button *> m_functionRow;
    QList<platform::Button *> m_buttons;
    QHash<platform::Button *, platform::Label *> m_labels;
    platform::View *m_panel = nullptr;
    platform::Label *m_title = nullptr;
    platform::Button *m_cancel = nullptr;
    bool m_translucent = true;
    bool m_showing = false;
    bool m_gone = false;
    std::function<void()> m_disappear;
};
