#include "QNBrowserContainerController.h"

#include <platform/NotificationCenter.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

using namespace platform;

QNBrowserContainerController::QNBrowserContainerController(const QList<std::shared_ptr<QNAsset>> &assets,
                                                           quint64 initialIndex, bool muted)
    : m_assets(assets), m_initialIndex(initialIndex), m_muted(muted)
{
    m_currentIndex = m_assets.isEmpty() ? 0 : qMin(initialIndex, quint64(m_assets.size() - 1));
    setHidesBottomBarWhenPushed(true);
    setPrefersNavigationBarHidden(true);
}

QNBrowserContainerController::~QNBrowserContainerController() = default;

void QNBrowserContainerController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::black);
    m_imageView = new ImageView(view());
    m_imageView->setContentMode(ContentMode::AspectFit);
    m_indexLabel = new Label(view());
    m_indexLabel->setTextColor(Qt::white);
    m_indexLabel->setFont(systemFont(16));
    m_indexLabel->setTextAlignment(TextAlignment::Center);

    auto *tap = new TapGestureRecognizer([this](GestureRecognizer *) {
        if (auto *nav = navigationController())
            nav->popViewControllerAnimated(true);
    });
    addGestureRecognizer(view(), tap);
    auto *pan = new PanGestureRecognizer([this](GestureRecognizer *g) {
        if (g->state() != GestureRecognizer::State::Ended)
            return;
        const double dx = static_cast<PanGestureRecognizer *>(g)->translationInView(view()).x();
        if (qAbs(dx) > 40)
            showAssetAtIndex(qint64(m_currentIndex) + (dx < 0 ? 1 : -1));
    });
    addGestureRecognizer(view(), pan);

    NotificationCenter::defaultCenter().addObserver(
        QNAssetLoadingDidEndNotification,
        [this](const Notification &n) {
            if (m_currentIndex < quint64(m_assets.size())
                && n.object.value<quintptr>() == quintptr(m_assets.at(qsizetype(m_currentIndex)).get()))
                refresh();
        },
        this);
    showAssetAtIndex(qint64(m_currentIndex));
}

void QNBrowserContainerController::viewDidLayoutSubviews()
{
    const double w = view()->width(), h = view()->height();
    const double top = safeAreaInsets().top;
    m_imageView->setFrame(QRectF(0, top, w, h - top - safeAreaInsets().bottom));
    m_indexLabel->setFrame(QRectF(0, top + 8, w, 24));
}

void QNBrowserContainerController::showAssetAtIndex(qint64 index)
{
    if (m_assets.isEmpty())
        return;
    m_currentIndex = quint64(qBound(qint64(0), index, qint64(m_assets.size() - 1)));
    const auto &asset = m_assets.at(qsizetype(m_currentIndex));
    refresh();
    asset->loadUnderlyingAssetAndNotify();
}

void QNBrowserContainerController::refresh()
{
    if (!m_imageView || m_assets.isEmpty())
        return;
    const auto &asset = m_assets.at(qsizetype(m_currentIndex));
    m_imageView->setImage(asset->underlyingImage.isNull() ? asset->placeholderImage : asset->underlyingImage);
    m_indexLabel->setText(QStringLiteral("%1/%2").arg(m_currentIndex + 1).arg(m_assets.size()));
}
