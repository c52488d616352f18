#include "PlaceholderTextView.h"

#include "Theme.h"

#include <QPointer>

using namespace platform;

PlaceholderTextView::PlaceholderTextView(QWidget *parent) : TextView(parent)
{
    TextView::setTextColor(m_realTextColor);
    auto subscribe = [this](const QString &name, void (PlaceholderTextView::*handler)()) {
        QPointer<PlaceholderTextView> self(this);
        return NotificationCenter::defaultCenter().addObserver(
            name,
            [self, handler](const Notification &n) {
                if (self && n.object.value<QObject *>() == self.data())
                    (self->*handler)();
            },
            this);
    };
    m_beginToken = subscribe(TextViewTextDidBeginEditingNotification, &PlaceholderTextView::beginEditing);
    m_endToken = subscribe(TextViewTextDidEndEditingNotification, &PlaceholderTextView::endEditing);

    // Single taps are reported wherever they land, the text's own handling untouched.
    QPointer<PlaceholderTextView> self(this);
    auto *tap = new TapGestureRecognizer([self](GestureRecognizer *g) {
        if (self && self->m_tapPoint)
            self->m_tapPoint(g->locationInView(self));
    });
    tap->setCancelsTouchesInView(false);
    tap->setDelegate(this);
    addGestureRecognizer(this, tap);
}

PlaceholderTextView::~PlaceholderTextView()
{
    for (GestureRecognizer *g : gestureRecognizers(this))
        g->setDelegate(nullptr);
}

void PlaceholderTextView::setPlaceholder(const QString &placeholder)
{
    m_placeholder = placeholder;
    endEditing();
}

void PlaceholderTextView::setChangePlaceholder(const QString &placeholder)
{
    setChangePlaceholder(placeholder, QColor(0xAA, 0xAA, 0xAA));
}

void PlaceholderTextView::setChangePlaceholder(const QString &placeholder, const QColor &color)
{
    m_placeholder = placeholder;
    TextView::setText(placeholder);
    TextView::setTextColor(color);
}

QString PlaceholderTextView::text() const
{
    const QString shown = TextView::text();
    return shown == m_placeholder ? QString(QStringLiteral("")) : shown;
}

void PlaceholderTextView::setTextColor(const QColor &color) { m_realTextColor = color; }

void PlaceholderTextView::setTopEdge(double edge) { setContentInset(EdgeInsets{edge, 0, edge, 0}); }

void PlaceholderTextView::beginEditing()
{
    if (TextView::text() == m_placeholder)
        TextView::setText(QString());
    TextView::setTextColor(m_realTextColor);
}

void PlaceholderTextView::endEditing()
{
    if (text().isEmpty() && !m_placeholder.isEmpty()) {
        TextView::setText(m_placeholder);
        TextView::setTextColor(textPlaceholderColor());
    }
}

void PlaceholderTextView::removeObserver()
{
    NotificationCenter::defaultCenter().removeObserver(m_beginToken);
    NotificationCenter::defaultCenter().removeObserver(m_endToken);
    m_beginToken = m_endToken = 0;
}
