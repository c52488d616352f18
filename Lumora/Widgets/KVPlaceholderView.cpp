/*
 * Builds an empty-state view whose type decides the picture, the title and what stands beneath
 * them. setType() fills the child views, and metrics() derives the natural size from what they
 * hold; sizeThatFits(), sizeHint() and layoutSubviews() work from that one measurement. Loading
 * frames are put in place by setType(), but they start to run in event() when the view gains a
 * parent, so the type has to be set before the view is inserted.
 */
#include "KVPlaceholderView.h"

#include "KVGradientButton.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/Image.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QEvent>

using namespace platform;

namespace {
QImage picture(const char *name) { return Bundle::main().imageNamed(QLatin1String(name)); }
} // namespace

QList<QImage> kvPlaceholderLoadingFrames()
{
    QList<QImage> frames;
    for (int i = 1; i <= KVPlaceholderView::kLoadingFrameCount; ++i) {
        // Numbers start at 1 without padding, so i = 3 asks for "pic_placeholder_loading3". A
        // frame that does not load is left out and later ones close up, so the list can be shorter
        // than the count, or empty.
        const QImage frame = Bundle::main().imageNamed(QStringLiteral("pic_placeholder_loading%1").arg(i));
        if (!frame.isNull())
            frames.append(frame);
    }
    return frames;
}

KVPlaceholderView::KVPlaceholderView(QWidget *parent)
    : View(parent), m_indicatorView(new ImageView(this)), m_titleLabel(new Label(this)),
      m_expandBtn(new KVGradientButton(this)), m_animationView(new ImageView(this))
{
    m_titleLabel->setFont(systemFont(16));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setNumberOfLines(0);
    m_expandBtn->setMCornerRadius(kButtonHeight / 2);
    m_expandBtn->titleLabel()->setFont(systemFont(12));
    m_expandBtn->setTitleColor(Qt::white, ControlState::Normal);
    // The guarded pointer turns null with the view. The handler is looked up at the tap, so one
    // set later still takes effect.
    QPointer<KVPlaceholderView> self(this);
    m_expandBtn->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self && self->m_expandTapHandler)
            self->m_expandTapHandler();
    });

    // Before a type is given: the network failure picture and title, no animation.
    m_indicatorView->setImage(picture("pic_placeholder_noNet"));
    setTitleText(kvLocalized("网络连接失败"));
    m_titleLabel->setTextColor(textDarkGrayColor());
    m_animationView->setImage(picture("pic_placeholder_loading1"));
    m_animationView->hide();
}

// The child views are deleted after this body, by the QObject base, so the pointer is still valid
// here.
KVPlaceholderView::~KVPlaceholderView() { m_animationView->stopAnimating(); }

KVPlaceholderView *KVPlaceholderView::placeholderWithType(qint64 type, const QString &title, Handler expandHandle)
{
    auto *view = new KVPlaceholderView;
    // The handler goes in first because setType() tests it to decide whether types 1 and 5 show
    // their button.
    view->setExpandTapHandler(std::move(expandHandle));
    view->setType(type);
    // This has to follow setType(), which writes the type's own title over whatever was there.
    if (!title.isEmpty())
        view->setTitleText(title);
    return view;
}

KVPlaceholderView *KVPlaceholderView::placeholderWithType(qint64 type, Handler expandHandle)
{
    auto *view = new KVPlaceholderView;
    view->setExpandTapHandler(std::move(expandHandle));
    view->setType(type);
    return view;
}

// With no handler, types 1 and 5 hide their button; type 4 still shows it, and a tap then does
// nothing. The view is returned without a parent, so the caller owns it.
KVPlaceholderView *KVPlaceholderView::placeholderWithType(qint64 type, const QString &title)
{
    auto *view = new KVPlaceholderView;
    view->setType(type);
    if (!title.isEmpty())
        view->setTitleText(title);
    return view;
}

void KVPlaceholderView::setType(qint64 type)
{
    m_type = type;
    m_hasType = true;
    if (type != KVPlaceholderViewTypeLoading) {
        // From here metrics() counts the button's height under the title instead of the
        // animation's.
        m_animationTopActive = false;
        m_animationView->hide();
        m_titleLabel->setTextColor(textLightGrayColor());
        struct Look {
            const char *picture;
            const char *title;
        };
        // Indexed directly by type, so the rows must keep the order of the enum values; row 0 is
        // blank because loading takes the other branch. The titles are lookup keys for
        // kvLocalized().
        static const Look looks[] = {
            {nullptr, nullptr},
            {"icon_placeholder_noData", "暂无数据"},
            {"icon_placeholder_noSearchData", "无搜索结果"},
            {"icon_placeholder_noMessage", "暂无消息"},
            {"icon_placeholder_noNet", "暂无网络"},
            {"icon_placeholder_noConnect_data", "暂无通话记录"},
        };
        // Keeps the table index in range. A type outside 0 to 5 leaves the picture, title and
        // button as they were.
        if (type >= 1 && type <= 5) {
            m_indicatorView->setImage(picture(looks[type].picture));
            setTitleText(kvLocalized(looks[type].title));
            if (type == KVPlaceholderViewTypeNoNetwork) {
                m_expandBtn->setTitle(kvLocalized("重新加载"), ControlState::Normal);
                m_expandBtn->show();
            } else if (type == KVPlaceholderViewTypeNoData || type == KVPlaceholderViewTypeNoCallRecord) {
                m_expandBtn->setTitle(kvLocalized("刷新列表"), ControlState::Normal);
                // Visibility is settled now: a handler set afterwards does not reveal the button
                // until setType() runs again.
                m_expandBtn->setVisible(bool(m_expandTapHandler));
            } else {
                m_expandBtn->hide();
            }
        }
    } else {
        m_animationTopActive = true;
        m_animationView->show();
        m_titleLabel->setTextColor(textBlackColor());
        m_indicatorView->setImage(picture("pic_placeholder_Logo"));
        const QList<QImage> frames = kvPlaceholderLoadingFrames();
        m_animationView->setAnimationImages(frames);
        // The first frame doubles as the still image, a null one if no frame loaded; metrics()
        // falls back on it once the frames are dropped.
        m_animationView->setImage(frames.value(0));
        m_animationView->setAnimationDuration(kLoadingCycle);
        m_animationView->setAnimationRepeatCount(0);
        setTitleText(kvLocalized("正在加载"));
        m_expandBtn->hide();
    }
    // Repeated here for types outside the table, which skip setTitleText() but may still have
    // switched from animation to button.
    updateGeometry();
    setNeedsLayout();
}

void KVPlaceholderView::setTitleText(const QString &text)
{
    m_titleLabel->setText(text);
    updateGeometry();
    setNeedsLayout();
}

KVPlaceholderView::Metrics KVPlaceholderView::metrics() const
{
    Metrics m;
    m.picture = imageSize(m_indicatorView->image());
    const QImage firstFrame = m_animationView->animationImages().value(0, m_animationView->image());
    m.animation = imageSize(firstFrame);
    // The title is measured against the screen, not the view, so the natural size does not depend
    // on the current frame. A screen 375 wide allows 365.
    const double maxTitleWidth = Device::current().screen().size.width() - 2 * kTitleInset;
    m.title = m_titleLabel->sizeThatFits(QSizeF(maxTitleWidth, QWIDGETSIZE_MAX));
    m.title.setWidth(qMin(m.title.width(), maxTitleWidth));
    m.width = qMax(qMax(m.picture.width(), m.title.width() + 2 * kTitleInset),
                   qMax(kButtonWidth, m.animation.width()));
    // The button's 40 counts even while it is hidden. A picture 100 high and a title 20 high give
    // 100 + 25 + 20 + 25 + 40 = 210.
    const double below = m_animationTopActive ? m.animation.height() : kButtonHeight;
    m.height = m.picture.height() + kSpacing + m.title.height() + kSpacing + below;
    return m;
}

QSizeF KVPlaceholderView::sizeThatFits(const QSizeF &) const
{
    const Metrics m = metrics();
    return QSizeF(m.width, m.height);
}

QSize KVPlaceholderView::sizeHint() const
{
    const QSizeF s = sizeThatFits({});
    // Rounded up so that a fractional size is not cut: 210.4 becomes 211.
    return QSize(qCeil(s.width()), qCeil(s.height()));
}

void KVPlaceholderView::layoutSubviews()
{
    const Metrics m = metrics();
    const double w = width(), h = height();
    setFrameOf(m_indicatorView, QRectF((w - m.picture.width()) / 2, 0, m.picture.width(), m.picture.height()));
    const double titleTop = m.picture.height() + kSpacing;
    const double titleWidth = qMax(0.0, w - 2 * kTitleInset);
    // Measured again at the real width, since a view narrower than its natural size may wrap the
    // title onto more lines.
    const double titleHeight = m_titleLabel->sizeThatFits(QSizeF(titleWidth, QWIDGETSIZE_MAX)).height();
    setFrameOf(m_titleLabel, QRectF(kTitleInset, titleTop, titleWidth, titleHeight));
    // Both sit on the bottom edge; the active one also hangs 25 under the title.
    setFrameOf(m_expandBtn, QRectF((w - kButtonWidth) / 2, h - kButtonHeight, kButtonWidth, kButtonHeight));
    setFrameOf(m_animationView, QRectF((w - m.animation.width()) / 2, h - m.animation.height(),
                                       m.animation.width(), m.animation.height()));
}

bool KVPlaceholderView::event(QEvent *event)
{
    // Qt sends this event after the change, so parentWidget() already names the new parent, or
    // null on removal.
    if (event->type() == QEvent::ParentChange) {
        if (parentWidget()) {
            if (m_hasType && m_type == KVPlaceholderViewTypeLoading)
                startLoadingAnimation();
        } else {
            stopLoadingAnimation();
        }
    }
    return View::event(event);
}

void KVPlaceholderView::startLoadingAnimation() { m_animationView->startAnimating(); }

void KVPlaceholderView::stopLoadingAnimation()
{
    m_animationView->stopAnimating();
    // The still image stays, so the measured size survives the release of the frames; setType() is
    // what loads them again.
    m_animationView->setAnimationImages({});
}
