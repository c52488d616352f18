/*
 * Puts pictures into a QTextDocument as custom text objects. insert writes one object replacement
 * character whose format carries the image, its bounds and an optional tag; the layout later finds
 * the handler by object type, asks it for the size and has it draw. Nothing is kept outside the
 * document and its formats.
 */
#include "InlinePictures.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>

namespace platform::inlinepictures {

namespace {
constexpr int kObjectType = QTextFormat::UserObject + 17;
constexpr int kImageProperty = QTextFormat::UserProperty + 170;
constexpr int kBoundsProperty = QTextFormat::UserProperty + 171;
constexpr int kTagProperty = QTextFormat::UserProperty + 172;

// The layout reaches the handler through a QObject, so the class must declare the interface with
// Q_INTERFACES.
class Handler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    // With a height of 20 and y of -4 the line reserves 16; the 4 below the baseline are not
    // counted. A picture wholly below it reserves 0.
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        const QRectF b = format.property(kBoundsProperty).toRectF();
        // The line keeps room for what lies above the baseline only.
        return QSizeF(b.width(), qMax(0.0, b.height() + b.y()));
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        const QImage image = format.property(kImageProperty).value<QImage>();
        if (image.isNull())
            return;
        // With the baseline at 100, a height of 20 and y of -4, the target runs from 84 to 104,
        // reaching below rect.
        const QRectF b = format.property(kBoundsProperty).toRectF();
        // rect's bottom is the baseline.
        const QRectF target(rect.left() + b.x(), rect.bottom() - (b.height() + b.y()), b.width(), b.height());
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, image);
        painter->restore();
    }
};
} // namespace

void install(QTextDocument *document)
{
    // The property marks a document that already has its handler, so repeated inserts do not
    // register another.
    if (!document || document->property("platform.inlinePictures").toBool())
        return;
    document->setProperty("platform.inlinePictures", true);
    // The document is the handler's parent and deletes it.
    document->documentLayout()->registerHandler(kObjectType, new Handler(document));
}

void insert(QTextCursor &cursor, const QImage &image, const QRectF &bounds, const QTextCharFormat &format,
            const QVariant &tag)
{
    install(cursor.document());
    QTextCharFormat f = format;
    f.setObjectType(kObjectType);
    f.setProperty(kImageProperty, image);
    f.setProperty(kBoundsProperty, bounds);
    if (tag.isValid())
        f.setProperty(kTagProperty, tag);
    // drawObject takes the bottom of its rectangle as the baseline, which holds only with this
    // alignment, so it overrides the one in the caller's format.
    f.setVerticalAlignment(QTextCharFormat::AlignBaseline);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
}

bool isInlinePicture(const QTextCharFormat &format) { return format.objectType() == kObjectType; }

// An invalid variant means that no tag was given.
QVariant tagOf(const QTextCharFormat &format) { return format.property(kTagProperty); }

} // namespace platform::inlinepictures

#include "InlinePictures.moc"
