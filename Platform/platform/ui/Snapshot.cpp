#include "Snapshot.h"

#include "../Device.h"
#include "View.h"

#include <QPainter>

#include <cmath>

namespace platform {

QImage snapshotOfView(QWidget *view)
{
    if (!view || view->width() <= 0 || view->height() <= 0)
        return {};
    // Pending layouts first, outermost first, so what is drawn is what the screen would show.
    if (auto *v = qobject_cast<View *>(view))
        v->layoutIfNeeded();
    for (View *child : view->findChildren<View *>())
        child->layoutIfNeeded();
    const double scale = qMax(1.0, Device::current().screen().scale);
    QImage image(int(std::ceil(view->width() * scale)), int(std::ceil(view->height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

} // namespace platform
