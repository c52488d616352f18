#pragma once

#include "KVContactItem.h"
#include "KVMessageItem.h"

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <QPointer>

// A small button floating over the chat table that points to a message: one that mentions the
// user (kind 1), one to all members (2), one that replies to the user (3), or a count of new
// messages (any other kind). The table removes it once its message's row is drawn. Main thread.
class QNATRemindView : public platform::Button {
    Q_OBJECT
public:
    enum Kind : quint64 { Mention = 1, AllMembers = 2, Reply = 3, NewMessages = 0 };
    static constexpr qint32 kMaxShownCount = 999;

    QNATRemindView(const QRectF &frame, quint64 type, const KVContactItemPtr &user, qint32 num, QWidget *parent = nullptr);

    KVMessageItemPtr message() const { return m_message; }
    void setMessage(const KVMessageItemPtr &message) { m_message = message; }
    quint64 type() const { return m_type; }

    platform::ImageView *avatarView() const { return m_avatarView; }
    platform::Label *titleLabel() const { return m_label; }
    platform::ImageView *jumpView() const { return m_jumpView; }

    void createATView(const KVContactItemPtr &user);
    void createApplyView(const KVContactItemPtr &user, const QString &title);
    void createScrollTopView(qint32 num);
    // The pan on the button does nothing; it only keeps the drag from the table below.
    void didClickPan() {}

private:
    void createAvatar(const KVContactItemPtr &user);
    platform::Label *createLabel(const QRectF &frame, const QString &text);

    KVMessageItemPtr m_message;
    quint64 m_type = 0;
    QPointer<platform::ImageView> m_avatarView;
    QPointer<platform::Label> m_label;
    QPointer<platform::ImageView> m_jumpView;
};
