#pragma once

#include <platform/PlatformExport.h>
#include <platform/ui/View.h>

#include <QPointer>
#include <QString>
#include <QVariant>

namespace platform PLATFORM_EXPORT {

class Label;

// What a preview shows of its file.
enum class DocumentPreviewKind {
    None,    // nothing yet, or a file it cannot draw: its own message instead
    Picture,
    Text,    // by its byte-order mark, else as UTF-8, else as GB 18030
    Pdf,
    Media,   // a sound or a clip, played from its play button
};

// Draws a local file in place: a picture, a text, a PDF, or a sound or clip with a play
// button; any other file (or one it cannot read) shows the preview's own message. The drawing
// is a module of its own (Qt PDF, Qt Multimedia), loaded with the first file set, so that a
// program that previews nothing maps neither. Main thread.
class DocumentPreviewView : public View {
    Q_OBJECT
public:
    explicit DocumentPreviewView(QWidget *parent = nullptr);
    ~DocumentPreviewView() override;

    // Shows the file; the kind it was shown as.
    DocumentPreviewKind setFilePath(const QString &path);
    QString filePath() const { return m_path; }
    DocumentPreviewKind kind() const { return m_kind; }
    // The message shown in place of a preview (empty while a preview shows).
    QString message() const;
    // Why there is no preview, for logs.
    QString reason() const { return m_reason; }
    // What the preview reports of itself: "pageCount" and "firstPage" (a PDF), "text",
    // "imageSize" (a picture), "durationSeconds", "posterFrame" (a clip) and, once played,
    // "source".
    QVariant detail(const char *name) const;
    // The media preview's play button, tapped (nothing for other kinds).
    void togglePlayback();

    // The message's text in the keyboard's language.
    static QString unsupportedMessage();

protected:
    void layoutSubviews() override;

private:
    void clear();

    QString m_path;
    DocumentPreviewKind m_kind = DocumentPreviewKind::None;
    QString m_reason;
    QPointer<QWidget> m_content;
    Label *m_message = nullptr;
};

} // namespace platform
