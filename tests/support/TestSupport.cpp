#include "TestSupport.h"

#include <platform/Clock.h>
#include <platform/ui/Label.h>
#include <platform/ui/ScrollView.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QWidget>
#include <QWindow>

namespace testsupport {

QString currentHomeForTests(); // TestMain.cpp

QString testHome() { return currentHomeForTests(); }

bool waitUntil(const std::function<bool()> &condition, int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    // On the main thread the loop sleeps between looks (a millisecond's tick wakes it): what the
    // condition waits for mostly runs on other threads, which a spinning wait would starve on a
    // machine of two cores. A thread without an event loop can only look again and again.
    const bool sleeps = QThread::currentThread() == QCoreApplication::instance()->thread();
    QTimer tick;
    if (sleeps) {
        tick.setTimerType(Qt::PreciseTimer);
        tick.start(1);
    }
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return condition();
        if (sleeps) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::yieldCurrentThread();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void drainEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

ManualClock::ManualClock(qint64 startMs)
{
    if (startMs < 0) {
        startMs = QDateTime(QDate(2026, 12, 14), QTime(10, 0), platform::Clock::timeZone()).toMSecsSinceEpoch();
    }
    platform::Clock::setManual(true, startMs);
}

ManualClock::~ManualClock() { platform::Clock::setManual(false); }

void ManualClock::advance(double seconds) const { platform::Clock::advance(seconds); }
void ManualClock::advanceMs(qint64 ms) const { platform::Clock::advanceMs(ms); }
qint64 ManualClock::nowMs() const { return platform::Clock::nowMs(); }

namespace {
QPoint windowPoint(QWidget *widget, QPointF pos, QWindow **window)
{
    QWidget *top = widget->window();
    if (!top->isVisible())
        top->show();
    if (pos.x() < 0 && pos.y() < 0)
        pos = QPointF(widget->width() / 2.0, widget->height() / 2.0);
    *window = top->windowHandle();
    return widget->mapTo(top, pos.toPoint());
}
} // namespace

void press(QWidget *widget, QPointF pos)
{
    QWindow *window = nullptr;
    const QPoint p = windowPoint(widget, pos, &window);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, p);
}

void moveTouch(QWidget *widget, QPointF pos)
{
    QWindow *window = nullptr;
    const QPoint p = windowPoint(widget, pos, &window);
    QTest::mouseMove(window, p);
}

void release(QWidget *widget, QPointF pos)
{
    QWindow *window = nullptr;
    const QPoint p = windowPoint(widget, pos, &window);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, p);
}

void tap(QWidget *widget, QPointF pos)
{
    press(widget, pos);
    release(widget, pos);
}

void drag(QWidget *widget, QPointF from, QPointF to, int steps, const ManualClock *clock, double stepSeconds)
{
    // A finger moves across the screen: the points are fixed in the window when the touch
    // starts, even if the widget moves under it.
    QWindow *window = nullptr;
    const QPoint start = windowPoint(widget, from, &window);
    const QPointF delta = to - from;
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    steps = qMax(1, steps);
    for (int i = 1; i <= steps; ++i) {
        if (clock)
            clock->advance(stepSeconds);
        QTest::mouseMove(window, start + (delta * (double(i) / steps)).toPoint());
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + delta.toPoint());
}

void wheel(QWidget *widget, QPointF pos, QPoint angleDelta, QPoint pixelDelta, Qt::ScrollPhase phase)
{
    QWidget *target = widget->childAt(pos.toPoint());
    if (!target)
        target = widget;
    const QPointF at = target->mapFrom(widget, pos);
    QWheelEvent event(at, target->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, phase, false);
    // Only the window system's wheel events go on up from a view that does not take them (sent
    // through notify, as QTest sends its keys, the event stays the window system's).
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(target, &event);
}

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

void preedit(QWidget *widget, const QString &text)
{
    QInputMethodEvent event(text, {});
    QCoreApplication::sendEvent(widget, &event);
}

void commitText(QWidget *widget, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(widget, &event);
}

bool writeJpegWithOrientation(const QString &path, const QImage &stored, int orientation)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!stored.save(&buffer, "JPEG", 95))
            return false;
    }
    if (orientation > 0) {
        // An EXIF segment right after the start marker: a little-endian TIFF header and one
        // directory entry, Orientation (0x0112), a SHORT.
        QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
        exif += char(orientation);
        exif += QByteArray(7, '\0'); // the rest of the value field, then no next directory
        const int length = int(exif.size()) + 2;
        QByteArray segment;
        segment += char(0xFF);
        segment += char(0xE1);
        segment += char(length >> 8);
        segment += char(length & 0xFF);
        jpeg.insert(2, segment + exif);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size();
}

QImage screenshot(QWidget *widget, const QString &name)
{
    if (!widget)
        return {};
    if (!widget->isVisible())
        widget->show();
    drainEvents();
    QImage image = widget->grab().toImage();
    const QString folder = QString::fromLocal8Bit(qgetenv("LUMORA_SCREENSHOTS"));
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

namespace {
// A label in a view faded out entirely (the call's full-screen layers while it is small) shows
// nothing that could be cut.
bool fadedOut(const QWidget *label, const QWidget *root)
{
    for (const QWidget *w = label; w && w != root->parentWidget(); w = w->parentWidget())
        if (const auto *view = qobject_cast<const platform::View *>(w); view && view->alpha() <= 0)
            return true;
    return false;
}
} // namespace

QStringList cutTexts(QWidget *root, const std::function<bool(const QWidget *label)> &elidedByDesign)
{
    QStringList cut;
    for (platform::Label *label : root->findChildren<platform::Label *>()) {
        if (label->text().isEmpty() || !label->isVisibleTo(root) || fadedOut(label, root)
            || (elidedByDesign && elidedByDesign(label)))
            continue;
        QWidget *holder = label->parentWidget();
        const QString where = QStringLiteral("\"%1\" in %2")
                                  .arg(label->text(), QString::fromLatin1(holder ? holder->metaObject()->className() : "?"));
        if (label->isTextCut()) {
            cut << where + QStringLiteral(": cut in its label of %1 x %2").arg(label->width()).arg(label->height());
            continue;
        }
        // A view clips what lies beyond its bounds; a scroll view's content is clipped by
        // scrolling, which a person undoes.
        const QRectF text = label->textRect();
        for (QWidget *view = holder; view && view != root->parentWidget(); view = view->parentWidget()) {
            if (qobject_cast<platform::ScrollView *>(view)
                || qobject_cast<platform::ScrollView *>(view->parentWidget()))
                break;
            const QRectF inView = text.translated(QPointF(label->mapTo(view, QPoint(0, 0))));
            if (!QRectF(view->rect()).adjusted(-0.5, -1, 0.5, 1).contains(inView)) {
                cut << where + QStringLiteral(": clipped by %1").arg(QString::fromLatin1(view->metaObject()->className()));
                break;
            }
        }
    }
    return cut;
}

} // namespace testsupport
