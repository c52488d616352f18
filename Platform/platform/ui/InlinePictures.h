#pragma once

#include <platform/PlatformExport.h>

#include <QImage>
#include <QRectF>
#include <QTextCharFormat>

class QTextCursor;
class QTextDocument;

namespace platform PLATFORM_EXPORT {

// Pictures inside a QTextDocument line, placed as the phone places text attachments: bounds
// from the baseline (y negative is below it). The part above the baseline counts for the
// line's height; the picture is drawn whole. The labels and text views of the stand-in draw
// attachments and faces through this.
namespace inlinepictures {

// Installs the drawing of inline pictures in the document (once per document).
void install(QTextDocument *document);
// Inserts a picture at the cursor with the given bounds; `format` carries the run's font.
void insert(QTextCursor &cursor, const QImage &image, const QRectF &bounds, const QTextCharFormat &format = {},
            const QVariant &tag = {});
// Whether a character format is an inline picture of this kind, and its tag.
bool isInlinePicture(const QTextCharFormat &format);
QVariant tagOf(const QTextCharFormat &format);

} // namespace inlinepictures

} // namespace platform
