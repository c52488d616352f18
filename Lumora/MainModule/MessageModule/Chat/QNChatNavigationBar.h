#pragma once

#include <QPointer>
#include <QString>

#include <functional>

namespace platform {
class Button;
class Label;
class NavigationItem;
class View;
}

// The chat screen's navigation bar: the back item (with the unread badge while other
// conversations have unread messages), the title with the earpiece marker on its leading edge,
// and the call and contact buttons, or the edit mode's cancel item. It holds no state of the
// conversation: the screen hands over what to show and what the items do. Main thread.
class QNChatNavigationBar {
public:
    struct State {
        qint32 unread = 0;
        bool editing = false;
        QString title;
        bool earpiece = false;
    };
    struct Actions {
        std::function<void()> back;
        std::function<void()> contactDetail;
        std::function<void()> cancelEditing;
    };

    // Builds the item whole; its bar is rebuilt once, when the item stands complete.
    void build(platform::NavigationItem *item, const State &state, const Actions &actions);
    // The conversation's name, truncated in the middle.
    void setTitle(const QString &title);
    // A passing title (the typing notice) in the label's own style.
    void setPlainTitle(const QString &text);
    QString titleText() const;
    void setEarpieceMarkerShown(bool shown);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Button *earpieceMarker() const { return m_earpieceMarker; }
    platform::Label *badgeLabel() const { return m_badgeLabel; }
    platform::Button *backButton() const { return m_backButton; }
    platform::Button *callButton() const { return m_callButton; }
    platform::Button *contactButton() const { return m_contactButton; }
    platform::View *titleView() const { return m_titleView; }

private:
    void makeTitleView(platform::NavigationItem *item, double width);
    void layoutTitleView();

    QPointer<platform::Label> m_titleLabel;
    QPointer<platform::Button> m_earpieceMarker;
    QPointer<platform::Label> m_badgeLabel;
    QPointer<platform::Button> m_backButton;
    QPointer<platform::Button> m_callButton;
    QPointer<platform::Button> m_contactButton;
    QPointer<platform::View> m_titleView;
    double m_titleWidth = 0;
};
