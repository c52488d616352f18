#include "TestPatternCamera.h"

#include "Clock.h"
#include "DispatchQueue.h"

#include <QPainter>

#include <cmath>

namespace platform {

namespace {
std::mutex &patternOptionsMutex()
{
    static std::mutex mutex;
    return mutex;
}

TestPatternCamera::Options &patternOptions()
{
    static TestPatternCamera::Options options;
    return options;
}

std::shared_ptr<TestPatternCamera> patternCamera(CaptureDevice::Position position)
{
    static const auto back = std::make_shared<TestPatternCamera>(CaptureDevice::Position::Back);
    static const auto front = std::make_shared<TestPatternCamera>(CaptureDevice::Position::Front);
    return position == CaptureDevice::Position::Front ? front : back;
}
} // namespace

struct TestPatternCamera::Impl {
    QString label;
    // Made at the start of a stream and ended with it: the thread that draws the frames (and
    // keeps the fonts it drew with) ends when the stream does, not when the process exits.
    std::unique_ptr<SerialQueue> queue;
    std::mutex mutex; // the handler, the queue and the stream's state
    SampleHandler handler;
    Cancelable timer;
    qint64 lastUs = -1; // the time of the last frame taken
    qint64 frames = 0;
    std::atomic<qint64> drawn{0};

    explicit Impl(const QString &label) : label(label) {}
};

TestPatternCamera::TestPatternCamera(Position position)
    : m_position(position),
      d(std::make_unique<Impl>(position == Position::Front ? QStringLiteral("pattern camera front")
                                                           : QStringLiteral("pattern camera back")))
{
    setCapabilities({options().maxZoom, true, {FocusMode::Locked, FocusMode::AutoFocus, FocusMode::ContinuousAutoFocus}});
}

TestPatternCamera::~TestPatternCamera() { stopStreaming(); }

TestPatternCamera::Options TestPatternCamera::options()
{
    std::lock_guard lock(patternOptionsMutex());
    return patternOptions();
}

void TestPatternCamera::setOptions(const Options &options)
{
    {
        std::lock_guard lock(patternOptionsMutex());
        patternOptions() = options;
    }
    for (auto position : {Position::Back, Position::Front})
        patternCamera(position)->setCapabilities(
            {options.maxZoom, true, {FocusMode::Locked, FocusMode::AutoFocus, FocusMode::ContinuousAutoFocus}});
}

void TestPatternCamera::reset()
{
    setOptions(Options{});
    for (auto position : {Position::Back, Position::Front}) {
        auto camera = patternCamera(position);
        camera->stopStreaming();
        camera->resetConfiguration();
    }
}

QList<std::shared_ptr<CaptureDevice>> TestPatternCamera::cameras()
{
    QList<std::shared_ptr<CaptureDevice>> out{patternCamera(Position::Back)};
    if (options().hasFrontCamera)
        out.append(patternCamera(Position::Front));
    return out;
}

QString TestPatternCamera::uniqueID() const
{
    return m_position == Position::Front ? QStringLiteral("pattern-front") : QStringLiteral("pattern-back");
}

QString TestPatternCamera::localizedName() const
{
    return m_position == Position::Front ? QStringLiteral("Front Camera") : QStringLiteral("Back Camera");
}

bool TestPatternCamera::open(QString *error)
{
    if (options().cannotOpen.contains(m_position)) {
        if (error)
            *error = QStringLiteral("%1 cannot be opened").arg(localizedName());
        return false;
    }
    return true;
}

bool TestPatternCamera::canLock(QString *error)
{
    if (options().lockFails) {
        if (error)
            *error = QStringLiteral("%1 is in use by another program").arg(localizedName());
        return false;
    }
    return true;
}

void TestPatternCamera::startStreaming(SampleHandler handler)
{
    std::lock_guard lock(d->mutex);
    d->timer.cancel();
    d->handler = std::move(handler);
    d->lastUs = -1;
    d->frames = 0;
    d->drawn = 0;
    if (!d->queue)
        d->queue = std::make_unique<SerialQueue>(d->label);
    d->timer = d->queue->every(1.0 / kFramesPerSecond, [this] { tick(); });
}

void TestPatternCamera::stopStreaming()
{
    std::unique_ptr<SerialQueue> ended;
    {
        std::lock_guard lock(d->mutex);
        d->timer.cancel();
        d->timer = {};
        d->handler = {};
        ended = std::move(d->queue);
    }
    // Outside the lock: a frame being drawn finishes (it waits for the lock) before the queue's
    // thread is joined.
    ended.reset();
}

qint64 TestPatternCamera::framesDrawn() const { return d->drawn.load(); }

// On the camera's queue.
void TestPatternCamera::tick()
{
    std::lock_guard lock(d->mutex);
    if (!d->handler)
        return;
    // Taken now, on the clock the microphone's sound is stamped by. A tick that waited behind a
    // slow frame (a busy machine) finds a frame taken at this time already and is dropped, as a
    // camera drops frames it has no time for: what is late is never drawn after the fact.
    const qint64 pts = Clock::nowMs() * 1000;
    if (pts <= d->lastUs)
        return;
    d->lastUs = pts;
    const qint64 index = ++d->frames;
    const double zoom = advanceZoomRamp(1.0 / kFramesPerSecond);
    const SampleBufferRef frame = makeVideoSampleBuffer(drawFrame(index, zoom), pts);
    ++d->drawn;
    d->handler(frame);
}

QImage TestPatternCamera::drawFrame(qint64 index, double zoom) const
{
    const QSize size = options().frameSize;
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(20, 20, 24));
    QPainter painter(&image);
    // Bars that move a little each frame, scaled about the centre by the zoom.
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
    painter.save();
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.scale(zoom, zoom);
    painter.translate(-size.width() / 2.0, -size.height() / 2.0);
    const double barWidth = size.width() / 8.0;
    const double shift = std::fmod(index * 6.0, size.width());
    for (int i = -8; i < 8; ++i)
        painter.fillRect(QRectF(i * barWidth + shift, size.height() * 0.2, barWidth + 1, size.height() * 0.6),
                         bars[(i + 8) % 8]);
    painter.restore();
    // A corner block tells the picture's top left from its other corners once it is turned.
    painter.fillRect(QRectF(0, 0, size.width() / 10.0, size.height() / 10.0), QColor(230, 40, 40));
    QFont font = painter.font();
    font.setPixelSize(std::max(12, size.height() / 18));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, size.height() * 0.82, size.width(), size.height() * 0.18), Qt::AlignCenter,
                     QStringLiteral("%1   frame %2   zoom %3x").arg(localizedName()).arg(index).arg(zoom, 0, 'f', 1));
    return image;
}

} // namespace platform
