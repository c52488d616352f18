// The document preview module: draws a local file as a picture, a text, a PDF (Qt PDF) or a
// playable sound or clip (Qt Multimedia). A module of its own, loaded by the platform library
// (platform::DocumentPreviewView) the first time a file is previewed, so that a launch maps
// neither Qt PDF nor the media player.
#include <platform/VideoFrames.h>

#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMediaPlayer>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

// What the host reads back (platform::DocumentPreviewKind).
enum PreviewKind { KindNone = 0, KindPicture = 1, KindText = 2, KindPdf = 3, KindMedia = 4 };

constexpr qint64 kMostPreviewTextBytes = 4 * 1024 * 1024;

// A picture drawn aspect-fit in the middle of the widget.
class DocumentPicturePane : public QWidget {
public:
    DocumentPicturePane(QImage image, QWidget *parent, QColor background = Qt::white)
        : QWidget(parent), m_image(std::move(image)), m_background(background)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_background);
        const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
    QColor m_background;
};

QString documentPreviewClock(double seconds)
{
    const int whole = seconds > 0 ? int(seconds + 0.5) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// The text of the bytes: by their byte-order mark, else as UTF-8, else as GB 18030; none when
// they are neither. A cut at the end of what is read may split a character.
std::optional<QString> documentPreviewText(const QByteArray &bytes, bool cut)
{
    if (auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        return decoder.decode(bytes);
    }
    for (const char *name : {"UTF-8", "GB18030"}) {
        QStringDecoder decoder(name);
        const QString text = decoder.decode(bytes);
        if (!decoder.hasError() || cut)
            return text;
    }
    return std::nullopt;
}

bool looksLikeText(const QString &path, const QByteArray &head)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, head);
    return type.inherits(QStringLiteral("text/plain"));
}

QWidget *makeMediaPane(const QString &path, bool video, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, video ? Qt::black : Qt::white);
    pane->setPalette(palette);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    const double seconds = platform::mediaDurationSeconds(path);
    pane->setProperty("durationSeconds", seconds);
    // Until it plays, a clip shows its first frame; a sound shows its length alone.
    QWidget *poster = nullptr;
    if (video) {
        const QImage frame = platform::videoFrameAtTime(path, 0, true);
        pane->setProperty("posterFrame", frame);
        poster = new DocumentPicturePane(frame, pane, Qt::black);
        layout->addWidget(poster, 1);
    } else {
        layout->addStretch(1);
    }
    auto *screen = new QVideoWidget(pane);
    screen->hide();
    layout->addWidget(screen, video ? 1 : 0);
    const QString length = documentPreviewClock(seconds);
    auto *play = new QPushButton(QStringLiteral("\u25B6  ") + length, pane);
    play->setObjectName(QStringLiteral("documentPreviewPlay"));
    play->setFixedHeight(44);
    layout->addWidget(play);
    if (!video)
        layout->addStretch(1);
    // The player is made on the first tap: a preview that is only looked at plays nothing.
    QObject::connect(play, &QPushButton::clicked, pane, [pane, screen, poster, play, path, video, length] {
        auto *player = pane->findChild<QMediaPlayer *>();
        if (!player) {
            player = new QMediaPlayer(pane);
            player->setAudioOutput(new QAudioOutput(player));
            player->setVideoOutput(screen);
            player->setSource(QUrl::fromLocalFile(path));
            pane->setProperty("source", player->source());
            if (poster)
                poster->hide();
            screen->setVisible(video);
        }
        if (player->playbackState() == QMediaPlayer::PlayingState) {
            player->pause();
            play->setText(QStringLiteral("\u25B6  ") + length);
        } else {
            player->play();
            play->setText(QStringLiteral("\u275A\u275A  ") + length);
        }
    });
    return pane;
}

} // namespace

// The preview of the file at *path as a child of parent, its kind in *kind; null (kind none)
// when the file is none of these, with the reason in *detail. Main thread.
extern "C" Q_DECL_EXPORT QWidget *lumora_document_preview_make(const QString *path, QWidget *parent, int *kind,
                                                              QString *detail)
{
    *kind = KindNone;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        *detail = file.errorString();
        return nullptr;
    }
    const QByteArray head = file.peek(4096);
    const QString suffix = QFileInfo(*path).suffix().toLower();

    if (head.startsWith("%PDF-") || suffix == QLatin1String("pdf")) {
        // The document goes before its view: a view outliving its document is safe, a document
        // reporting its closing to a half-destroyed view is not.
        auto *pane = new QWidget(parent);
        auto *document = new QPdfDocument(pane);
        document->load(*path);
        if (document->status() != QPdfDocument::Status::Ready) {
            *detail = QStringLiteral("not a PDF the reader can open (error %1)").arg(int(document->error()));
            delete pane;
            return nullptr;
        }
        auto *layout = new QVBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new QPdfView(pane);
        layout->addWidget(view);
        view->setDocument(document);
        view->setPageMode(QPdfView::PageMode::MultiPage);
        view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        pane->setProperty("pageCount", document->pageCount());
        pane->setProperty("firstPage", document->render(0, document->pagePointSize(0).toSize()));
        *kind = KindPdf;
        return pane;
    }

    QImageReader reader(*path);
    if (reader.canRead()) {
        const QImage image = reader.read();
        if (!image.isNull()) {
            auto *pane = new DocumentPicturePane(image, parent);
            pane->setProperty("imageSize", image.size());
            *kind = KindPicture;
            return pane;
        }
    }

    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(*path, head);
    const QString mime = type.name();
    if (mime.startsWith(QLatin1String("audio/")) || mime.startsWith(QLatin1String("video/"))) {
        *kind = KindMedia;
        return makeMediaPane(*path, mime.startsWith(QLatin1String("video/")), parent);
    }

    if (looksLikeText(*path, head)) {
        const QByteArray bytes = file.read(kMostPreviewTextBytes);
        const bool cut = !file.atEnd();
        if (const auto text = documentPreviewText(bytes, cut)) {
            auto *edit = new QPlainTextEdit(parent);
            edit->setReadOnly(true);
            edit->setFrameShape(QFrame::NoFrame);
            QFont font = edit->font();
            font.setPixelSize(16);
            edit->setFont(font);
            edit->document()->setDocumentMargin(14);
            edit->setPlainText(*text);
            edit->setProperty("text", *text);
            *kind = KindText;
            return edit;
        }
        *detail = QStringLiteral("text in an encoding the preview does not read");
        return nullptr;
    }
    *detail = QStringLiteral("no preview for %1").arg(mime);
    return nullptr;
}
