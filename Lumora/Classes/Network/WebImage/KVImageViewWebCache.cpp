/*
 * Ties an image view to its latest load through a small state object owned by the view, so the
 * state goes away with it. Each new load or cancel cancels the running operation and raises a
 * generation number; the load callback compares the number it captured with the current one and
 * does nothing if they differ. The state is unguarded, so all calls belong on the main thread.
 */
#include "KVImageViewWebCache.h"

#include "KVWebImageManager.h"

#include <platform/ui/ImageView.h>

#include <QPointer>
#include <QtMath>

namespace {
// What a view is loading, kept as a child object of the view.
class LoadState : public QObject {
public:
    using QObject::QObject;
    QUrl url;
    KVWebImageOperation operation;
    // Raised by each load and each cancel, so an answer already on its way when its operation is
    // cancelled is still recognised as old.
    quint64 generation = 0;
};

const char *const kStateName = "kv_webImageLoadState";

// The device pixels a view needs to draw a picture at the size: none for no size.
QSize pixelBound(const platform::ImageView *view, const QSizeF &drawnSize)
{
    if (drawnSize.isEmpty())
        return {};
    const QSizeF pixels = drawnSize * view->devicePixelRatioF();
    // Rounded up so the picture is never short of a pixel: 50.5x40 points at ratio 1.5 is
    // 75.75x60, giving 76x60.
    return QSize(qCeil(pixels.width()), qCeil(pixels.height()));
}

LoadState *stateOf(const platform::ImageView *view, bool create)
{
    // LoadState has no Q_OBJECT macro, so the name is what identifies it; no other direct child of
    // the view may use that name.
    auto *state = view->findChild<LoadState *>(QLatin1String(kStateName), Qt::FindDirectChildrenOnly);
    if (!state && create) {
        state = new LoadState(const_cast<platform::ImageView *>(view));
        state->setObjectName(QLatin1String(kStateName));
    }
    return state;
}
} // namespace

void kv_cancelCurrentImageLoad(platform::ImageView *view)
{
    if (!view)
        return;
    if (LoadState *state = stateOf(view, false)) {
        state->operation.cancel();
        // The address is kept, so kv_imageURL still reports it after a cancel.
        ++state->generation;
    }
}

QUrl kv_imageURL(const platform::ImageView *view)
{
    const LoadState *state = view ? stateOf(view, false) : nullptr;
    return state ? state->url : QUrl();
}

void kv_setImageWithURL(platform::ImageView *view, const QUrl &url, const QImage &placeholder, KVWebImageOptions options,
                        KVWebImageCompletion completed, const QSizeF &drawnSize)
{
    if (!view)
        return;
    LoadState *state = stateOf(view, true);
    state->operation.cancel();
    // Taken before the load starts, so the callback holds this load's number: if this is 5, an
    // answer carrying 4 is dropped.
    const quint64 generation = ++state->generation;
    state->url = url;
    const bool delayPlaceholder = options.testFlag(KVWebImageOption::DelayPlaceholder);
    const bool autoSet = !options.testFlag(KVWebImageOption::AvoidAutoSetImage);
    // Until the picture comes the view must not keep showing another address's picture.
    if (autoSet)
        view->setImage(delayPlaceholder ? QImage() : placeholder);

    // The view may be deleted while the load runs; a QPointer then becomes null and the callback
    // returns early.
    QPointer<platform::ImageView> weakView(view);
    QPointer<LoadState> weakState(state);
    state->operation = KVWebImageManager::sharedManager().loadImageWithURL(
        url, options,
        [weakView, weakState, generation, placeholder, delayPlaceholder, autoSet, completed](
            const QImage &image, const KVRequestError &error, KVImageCacheType type, const QUrl &loaded) {
            if (!weakView || !weakState || weakState->generation != generation)
                return;
            if (autoSet) {
                if (!image.isNull())
                    weakView->setImage(image);
                else if (delayPlaceholder)
                    weakView->setImage(placeholder);
            }
            if (completed)
                completed(image, error, type, loaded);
        },
        pixelBound(view, drawnSize));
}
