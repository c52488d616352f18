/*
 * Shows an avatar, a name and a status line, stacked and centred across the view. The constructor
 * sets only the looks and leaves all three without a size; configInfoViewWithFacetimeType chooses
 * the side margin and places them. configInfo fills in the person and passes the status on, and
 * may be called before or after that, as text and layout do not depend on each other.
 */
#include "QNFacetimeInfoView.h"

#include "KVMineAvatar.h"
#include "KVAccountManager.h"
#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "QNNameUtility.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

QNFacetimeInfoView::QNFacetimeInfoView(QWidget *parent)
    : View(parent), m_avatar(new ImageView(this)), m_name(new Label(this)), m_status(new Label(this))
{
    setObjectName(QStringLiteral("QNFacetimeInfoView"));
    setBackgroundColor(Qt::transparent);
    m_avatar->setContentMode(ContentMode::AspectFill);
    m_avatar->setClipsToBounds(true);
    m_avatar->setBorderColor(Qt::transparent);
    // Half of the 120-point side, which makes the picture a circle.
    m_avatar->setCornerRadius(60);
    m_name->setFont(systemFont(21));
    m_name->setTextColor(Qt::white);
    m_status->setFont(systemFont(13));
    m_status->setTextColor(Qt::white);
    for (QWidget *w : {static_cast<QWidget *>(m_avatar), static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_status)})
        setFrameOf(w, QRectF());
}

void QNFacetimeInfoView::setStatus(qint64 status)
{
    m_statusValue = status;
    switch (status) {
    case 0:
        m_status->setText(KVLocalizedString("正在连接翻译官..."));
        break;
    case 1:
        m_status->setText(KVLocalizedString("请求翻译..."));
        break;
    case 2:
        m_status->setText(QString());
        break;
    // Any other value is stored but leaves the text as it was.
    default:
        break;
    }
}

void QNFacetimeInfoView::configInfoViewWithFacetimeType(qint64 type, bool displayVideoInfo)
{
    m_type = type;
    m_video = displayVideoInfo;
    m_margin = displayVideoInfo ? 10 : 15;
    m_name->setTextAlignment(TextAlignment::Center);
    m_status->setTextAlignment(TextAlignment::Center);
    layoutSubviews();
    if (m_statusValue == 1)
        m_status->setText(KVLocalizedString("请求翻译..."));
}

void QNFacetimeInfoView::configInfo(const KVContactItemPtr &contact, qint64 status)
{
    const QImage placeholder = kv_avatarPlaceholder();
    if (contact) {
        kv_setImageWithURL(m_avatar, QUrl(contact->avatarUrl), placeholder);
        m_name->setText(QNNameUtility::selectNameShow(contact));
    } else {
        // Without a signed-in account the address is empty and the placeholder goes along with it.
        const KVAccountPtr account = KVAccountManager::currentAccount();
        kv_setImageWithURL(m_avatar, QUrl(account ? account->avatarUrl : QString()), placeholder);
        m_name->setText(KVLocalizedString("我"));
    }
    setStatus(status);
}

void QNFacetimeInfoView::layoutSubviews()
{
    // The margin is negative until a layout is chosen, so early layout passes leave the empty
    // frames alone.
    if (m_margin < 0)
        return;
    const double w = width();
    // A width of 375 puts the avatar at x 127.5. The name starts 16 below it (120 + 16) and the
    // status 8 below the name (136 + 24 + 8); with margin 15 both labels are 345 wide.
    m_avatar->setFrame(QRectF((w - 120) / 2, 0, 120, 120));
    m_name->setFrame(QRectF(m_margin, 136, w - 2 * m_margin, 24));
    m_status->setFrame(QRectF(m_margin, 168, w - 2 * m_margin, 17));
}
