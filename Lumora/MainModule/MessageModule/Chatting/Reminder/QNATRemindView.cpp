/*
 * Builds a button whose content is chosen once, in the constructor, by the type passed in: an
 * avatar with a coloured caption for types 1 to 3, or a count of new messages for the rest. The
 * chosen create method adds its child views at fixed places in the button and lets clicks on the
 * avatar and the caption through to it.
 */
#include "QNATRemindView.h"

#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
const QColor kMentionColor = QColor::fromRgbF(1.0f, 131 / 255.0f, 67 / 255.0f, 1.0f);
}

QNATRemindView::QNATRemindView(const QRectF &frame, quint64 type, const KVContactItemPtr &user, qint32 num, QWidget *parent)
    : Button(Button::Type::Custom, parent), m_type(type)
{
    // Must come before the switch, because createATView and createApplyView place the arrow from
    // width().
    setFrame(frame);
    setBackgroundImage(Bundle::main().imageNamed(QStringLiteral("icon_chat_remind_at_normal")));
    setBackgroundImage(Bundle::main().imageNamed(QStringLiteral("icon_chat_remind_at_high")), ControlState::Highlighted);
    switch (type) {
    case Mention:
        createATView(user);
        break;
    case AllMembers:
        createApplyView(user, QStringLiteral("全体成员"));
        break;
    case Reply:
        createApplyView(user, QStringLiteral("回复了我"));
        break;
    // An unknown type is shown as a count too. It uses num and ignores user; the cases above do
    // the reverse.
    default:
        createScrollTopView(num);
        break;
    }
    addGestureRecognizer(this, new PanGestureRecognizer([this](GestureRecognizer *) { didClickPan(); }));
}

void QNATRemindView::createAvatar(const KVContactItemPtr &user)
{
    m_avatarView = new ImageView(this);
    m_avatarView->setFrame(QRectF(5, 5, 30, 30));
    m_avatarView->setBackgroundColor(Qt::white);
    m_avatarView->setBorderWidth(0.5);
    m_avatarView->setBorderColor(Qt::transparent);
    m_avatarView->setCornerRadius(15);
    m_avatarView->setClipsToBounds(true);
    // Without this the avatar would take the clicks that land on it and the button would miss
    // them.
    m_avatarView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A null user gives an empty URL.
    kv_setImageWithURL(m_avatarView, QUrl(user ? user->avatarUrl : QString()));
}

Label *QNATRemindView::createLabel(const QRectF &frame, const QString &text)
{
    m_label = new Label(text, this);
    m_label->setFrame(frame);
    m_label->setFont(systemFont(14));
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return m_label;
}

void QNATRemindView::createATView(const KVContactItemPtr &user)
{
    createAvatar(user);
    createLabel(QRectF(40, 10, 35, 20), QStringLiteral("@我"))->setTextColor(kMentionColor);
    m_jumpView = new ImageView(Bundle::main().imageNamed(QStringLiteral("icon_chat_remind_at_jump")), this);
    // The arrow ends 15 short of the right edge: in a button 100 wide it starts at 76.5.
    m_jumpView->setFrame(QRectF(width() - 15 - 8.5, 16, 8.5, 8));
}

void QNATRemindView::createApplyView(const KVContactItemPtr &user, const QString &title)
{
    createAvatar(user);
    createLabel(QRectF(40, 10, width() - 23 - 35, 20), KVLocalizedHelper::shared().localizedStringForKey(title))
        ->setTextColor(kMentionColor);
    m_jumpView = new ImageView(Bundle::main().imageNamed(QStringLiteral("icon_chat_remind_at_jump")), this);
    m_jumpView->setFrame(QRectF(width() - 15 - 8.5, 16, 8.5, 8));
}

void QNATRemindView::createScrollTopView(qint32 num)
{
    // Only the upper end is capped: 1200 is shown as 999, 42 as 42.
    const qint32 shown = qMin(num, kMaxShownCount);
    // The number goes in after the lookup, because the key contains the %d itself.
    const QString text = KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("%d条新消息")).replace(QLatin1String("%d"), QString::number(shown));
    Label *label = createLabel(QRectF(10, 10, 79.5, 20), text);
    label->setTextAlignment(TextAlignment::Right);
    label->setTextColor(textDarkGrayColor());
    // Replaces the 14 set by createLabel when there are three digits, as the label's width is
    // fixed at 79.5.
    label->setFont(systemFont(shown >= 100 ? 13 : 14));
    m_jumpView = new ImageView(Bundle::main().imageNamed(QStringLiteral("icon_chat_remind_new_jump")), this);
    m_jumpView->setFrame(QRectF(96.5, 16, 8.5, 8));
}
