#pragma once

#include <platform/PlatformExport.h>

#include <QImage>
#include <QString>

namespace platform PLATFORM_EXPORT {

// The general pasteboard: what copy puts down and paste picks up, shared with the rest of the
// machine through the system clipboard. Main thread only.
class Pasteboard {
public:
    static Pasteboard &generalPasteboard();

    // The text on the pasteboard; empty when it holds none.
    QString string() const;
    void setString(const QString &string);
    QImage image() const;
    void setImage(const QImage &image);
    bool hasStrings() const;
    // Raised whenever the pasteboard's content changes, here or elsewhere.
    qint64 changeCount() const;

private:
    Pasteboard();
};

} // namespace platform
