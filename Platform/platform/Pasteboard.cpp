/*
 * Wraps Qt's clipboard and counts its changes. Each access asks for the clipboard afresh and copes
 * with there being none: reads then give empty values and writes do nothing.
 */
#include "Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <atomic>

namespace platform {

namespace {
std::atomic<qint64> g_changeCount{0};

QClipboard *clipboard() { return QGuiApplication::clipboard(); }
} // namespace

Pasteboard &Pasteboard::generalPasteboard()
{
    static Pasteboard *pasteboard = new Pasteboard;
    return *pasteboard;
}

Pasteboard::Pasteboard()
{
    // Counting starts when generalPasteboard() is first called; earlier changes are not included.
    // Since the constructor runs once, each dataChanged signal adds one. The clipboard is also the
    // context, so the connection ends with it.
    if (QClipboard *c = clipboard())
        QObject::connect(c, &QClipboard::dataChanged, c, [] { ++g_changeCount; });
}

QString Pasteboard::string() const
{
    QClipboard *c = clipboard();
    return c ? c->text() : QString();
}

void Pasteboard::setString(const QString &string)
{
    if (QClipboard *c = clipboard())
        c->setText(string);
}

QImage Pasteboard::image() const
{
    QClipboard *c = clipboard();
    return c ? c->image() : QImage();
}

void Pasteboard::setImage(const QImage &image)
{
    if (QClipboard *c = clipboard())
        c->setImage(image);
}

bool Pasteboard::hasStrings() const
{
    QClipboard *c = clipboard();
    const QMimeData *data = c ? c->mimeData() : nullptr;
    return data && data->hasText();
}

qint64 Pasteboard::changeCount() const { return g_changeCount.load(); }

} // namespace platform
