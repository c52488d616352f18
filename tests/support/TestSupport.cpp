#include "TestSupport.h"

#include <platform/Clock.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QWidget>

namespace testsupport {

QString currentHomeForTests(); // TestMain.cpp

QString testHome() { return currentHomeForTests(); }

bool waitUntil(const std::function<bool()> &condition, int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::yieldCurrentThread();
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

} // namespace testsupport
