/*
 * Shows one notification as a card inside a host window and runs its life from slide-in to
 * deletion. show() reuses the window's live banner or makes one; present() then fills it, lays it
 * out, slides it in if hidden and starts the display timer. A tap, an upward drag and the timer
 * all end in dismiss(), which sets m_leaving. From then on current() skips the card and its
 * gestures do nothing, so a new notification gets a card of its own while the old one slides out.
 */
#include "NotificationBanner.h"

#include "KeepOnTop.h"

#include <platform/Bundle.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/Animation.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QTextLayout>

namespace push {

namespace {
constexpr double kMargin = 8;
constexpr double kTop = 6;
constexpr double kHeight = 92;
constexpr double kPadding = 12;
constexpr double kIcon = 20;

// The text's lines at a width (line breaks kept, words wrapped), at most maxLines: the last one
// shown ends in an ellipsis when more of the text follows.
QStringList wrappedLines(const QString &text, const QFont &font, double width, int maxLines)
{
    QString plain = text;
    // QTextLayout breaks a line at the line separator character, not at a newline. The swap is one
    // character for one, so positions in the layout match those in plain.
    plain.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(plain, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int cut = -1; // where the text left out begins
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // One line past the limit is created just to learn that text is left over: with maxLines
        // 2, a third valid line sets cut and ends the loop. Text that fits leaves cut at -1 and
        // gets no ellipsis.
        if (lines.size() == maxLines) {
            cut = line.textStart();
            break;
        }
        lines.append(plain.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    if (cut < 0 || lines.isEmpty())
        return lines;
    const QFontMetricsF metrics(font);
    const QString ellipsis(QChar(0x2026));
    QString last = lines.last();
    // Shortens the line until it fits together with the ellipsis. A character stored as a
    // surrogate pair loses both halves at once, so no broken half remains. In a width too small
    // for any text, the ellipsis stands alone.
    while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width)
        last.chop(last.size() > 1 && last.back().isLowSurrogate() ? 2 : 1);
    lines.last() = last.trimmed() + ellipsis;
    return lines;
}

} // namespace

NotificationBanner::NotificationBanner(platform::Window *window) : platform::Window(window), m_host(window)
{
    setObjectName(QStringLiteral("NotificationBanner"));
    keepOnTop(this);
    setBackgroundColor(QColor(250, 250, 250, 245));
    setCornerRadius(14);
    setClipsToBounds(true);
    m_icon = new platform::ImageView(this);
    m_icon->setImage(platform::Bundle::main().imageNamed(QStringLiteral("icon_about_logo"), QSizeF(kIcon, kIcon)));
    m_icon->setCornerRadius(5);
    m_icon->setClipsToBounds(true);
    m_app = new platform::Label(this);
    m_app->setFont(platform::systemFont(13));
    m_app->setTextColor(QColor(0x8e, 0x8e, 0x93));
    m_app->setText(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Lumora")
                                                                : QCoreApplication::applicationName());
    m_title = new platform::Label(this);
    m_title->setFont(platform::boldSystemFont(15));
    m_title->setTextColor(Qt::black);
    m_body = new platform::Label(this);
    m_body->setFont(platform::systemFont(14));
    m_body->setTextColor(QColor(0x1c, 0x1c, 0x1e));
    m_body->setNumberOfLines(2);

    platform::addGestureRecognizer(this, new platform::TapGestureRecognizer([this](platform::GestureRecognizer *) {
        if (m_leaving)
            return;
        // Taken out first because dismiss() clears m_tapped. The handler runs last, when m_leaving
        // is already set, so a notification it shows goes into a new banner.
        auto tapped = std::move(m_tapped);
        m_tapped = nullptr;
        dismiss();
        if (tapped)
            tapped();
    }));
    platform::addGestureRecognizer(this, new platform::PanGestureRecognizer([this](platform::GestureRecognizer *g) {
        auto *pan = static_cast<platform::PanGestureRecognizer *>(g);
        if (m_leaving || !m_host)
            return;
        const QRectF rest = restingFrame(m_host);
        // Upward is negative. A downward drag is clamped to 0, so the card never follows the
        // finger below its resting place.
        const double dy = std::min(0.0, pan->translationInView(m_host).y());
        switch (pan->state()) {
        case platform::GestureRecognizer::State::Began:
        case platform::GestureRecognizer::State::Changed:
            m_timer.cancel(); // held: it stays while the finger is on it
            m_slide.cancel();
            // Placed from the resting frame plus the whole drag, so repeated Changed events don't
            // add up.
            setFrame(rest.translated(0, dy));
            break;
        case platform::GestureRecognizer::State::Ended:
            // Either distance or speed sends the card away: a slow drag to -30 does, as does a
            // flick to -10 at speed -400. A slow drag to -10 slides back.
            if (dy <= -kDismissDrag || pan->velocityInView(m_host).y() < -300) {
                dismiss();
            } else {
                slideTo(rest.y(), {});
                QPointer<NotificationBanner> self(this);
                // The hold cancelled the timer, so a released card gets its full display time
                // again.
                m_timer = platform::mainQueue().after(kDisplaySeconds, [self] {
                    if (self)
                        self->dismiss();
                });
            }
            break;
        default:
            break;
        }
    }));
}

NotificationBanner *NotificationBanner::current(platform::Window *window)
{
    if (!window)
        return nullptr;
    // A card sliding out stays a child of the window until it is deleted, so it has to be skipped
    // here.
    for (auto *banner : window->findChildren<NotificationBanner *>(Qt::FindDirectChildrenOnly)) {
        if (!banner->m_leaving)
            return banner;
    }
    return nullptr;
}

NotificationBanner *NotificationBanner::show(platform::Window *window, const QString &title, const QString &body,
                                             std::function<void()> tapped)
{
    if (!window)
        return nullptr;
    NotificationBanner *banner = current(window);
    if (!banner)
        banner = new NotificationBanner(window);
    banner->present(title, body, std::move(tapped));
    return banner;
}

QRectF NotificationBanner::restingFrame(const platform::Window *window)
{
    // For a window 390 wide this is x 8, y 6, width 374, height 92.
    return QRectF(kMargin, kTop, window->width() - 2 * kMargin, kHeight);
}

QString NotificationBanner::title() const { return m_title->text(); }
QString NotificationBanner::body() const { return m_bodyText; }
QStringList NotificationBanner::bodyLines() const { return m_bodyLines; }

void NotificationBanner::present(const QString &title, const QString &body, std::function<void()> tapped)
{
    m_title->setText(title);
    m_bodyText = body;
    m_tapped = std::move(tapped);
    const QRectF rest = restingFrame(m_host);
    // Runs after m_bodyText is set, as it wraps that text, and on each notification, so it uses
    // the host's present width.
    layoutCard();
    if (!isVisible()) {
        // Starts just out of sight: the resting bottom is 6 + 92 = 98, so the card moves up 102 to
        // y -96 and its lower edge lies 4 above the window's top.
        setFrame(rest.translated(0, -(rest.bottom() + 4)));
        platform::Window::show();
        setWindowLevel(kLevel);
        slideTo(rest.y(), {});
    } else {
        // A card already on screen changes its text in place, without a second slide.
        raise();
    }
    // The time starts again with each notification shown.
    m_timer.cancel();
    QPointer<NotificationBanner> self(this);
    m_timer = platform::mainQueue().after(kDisplaySeconds, [self] {
        if (self)
            self->dismiss();
    });
}

void NotificationBanner::layoutCard()
{
    const double w = restingFrame(m_host).width();
    m_icon->setFrame(QRectF(kPadding, kPadding, kIcon, kIcon));
    m_app->setFrame(QRectF(kPadding + kIcon + 8, kPadding, w - 2 * kPadding - kIcon - 8, kIcon));
    m_title->setFrame(QRectF(kPadding, kPadding + kIcon + 6, w - 2 * kPadding, 20));
    m_body->setFrame(QRectF(kPadding, kPadding + kIcon + 26, w - 2 * kPadding, 36));
    // The text wrapped into the body's width; what goes on past the last line is cut, that line
    // ending in an ellipsis, as the phone's banners show it.
    m_bodyLines = wrappedLines(m_bodyText, m_body->font(), m_body->width(), m_body->numberOfLines());
    m_body->setText(m_bodyLines.join(QLatin1Char('\n')));
}

void NotificationBanner::slideTo(double y, std::function<void()> done)
{
    // Two slides running together would both set the frame, so the earlier one ends first.
    m_slide.cancel();
    const double from = frame().y();
    QPointer<NotificationBanner> self(this);
    m_slide = platform::Animation::animate(
        kSlideSeconds,
        [self, from, y](double progress) {
            // Goes from the y held at the start: from -96 to 6, progress 0.5 gives -45.
            if (self)
                self->setFrame(QRectF(QPointF(self->frame().x(), from + (y - from) * progress), self->frame().size()));
        },
        [done = std::move(done)](bool finished) {
            // An unfinished slide drops its done step. dismiss() relies on that step to delete the
            // card, and m_leaving keeps the pan handler from cancelling its slide.
            if (finished && done)
                done();
        },
        platform::Animation::Curve::EaseOut);
}

void NotificationBanner::dismiss()
{
    if (m_leaving)
        return;
    m_leaving = true;
    m_timer.cancel();
    m_tapped = nullptr;
    QPointer<NotificationBanner> self(this);
    slideTo(-(frame().height() + kTop + 4), [self] {
        if (!self)
            return;
        self->hide();
        // This runs inside a callback of the banner's own animation, so the deletion waits for the
        // event loop.
        self->deleteLater();
    });
}

} // namespace push
