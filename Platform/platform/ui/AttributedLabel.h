#pragma once

#include <platform/PlatformExport.h>

#include "AttributedString.h"
#include "Geometry.h"
#include "View.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace platform PLATFORM_EXPORT {

class AttributedLabel;
class TapGestureRecognizer;

// Kinds of links a text may hold.
enum class LinkType { URL = 0, Email = 1, PhoneNumber = 2, Mention = 3, Topic = 4 };

// A link found in a label's text: where it lies in the text (characters), its text and kind.
struct TextLink {
    qsizetype location = 0;
    qsizetype length = 0;
    QString text;
    LinkType type = LinkType::URL;

    bool operator==(const TextLink &) const = default;
};

// Everything that decides how a text is laid out and drawn, so that a measure made without a
// label agrees with what a label with the same settings draws.
struct AttributedLabelStyle {
    QFont font;
    QColor textColor;
    QColor linkColor;
    // Behind a link while the finger is on it.
    QColor activeLinkBackgroundColor;
    // How far the highlight reaches around the link's text (negative values grow it).
    EdgeInsets linkHighlightInsets{-1, -2, -1, -2};
    // Faces are as tall as a line; this moves them down (points).
    double emojiTopOffset = 0;
    int numberOfLines = 0; // 0: as many as the text needs
    LineBreakMode lineBreakMode = LineBreakMode::CharWrap;
    double lineSpacing = 0;
    TextAlignment textAlignment = TextAlignment::Natural;
    // Bit n set: links of LinkType n are found. All by default.
    unsigned linkTypes = 0x1F;

    AttributedLabelStyle();
    bool detects(LinkType type) const { return linkTypes & (1u << unsigned(type)); }
    void setDetects(LinkType type, bool on)
    {
        linkTypes = on ? (linkTypes | (1u << unsigned(type))) : (linkTypes & ~(1u << unsigned(type)));
    }
};

// Told when a link of the label is tapped. Main thread.
class AttributedLabelDelegate {
public:
    virtual ~AttributedLabelDelegate() = default;
    virtual void attributedLabelDidSelectLink(AttributedLabel *label, const QString &link, LinkType type) = 0;
};

// A label for chat texts: "[name]" tokens are drawn as face pictures when the app's face
// provider knows the name, and web links, e-mail addresses, phone numbers, mentions and topic
// tags are drawn in the link colour and reported when tapped. A tap elsewhere goes on to the
// views below. Its measure (sizeThatFits, or sizeForText without a label) is the size it
// draws in.
class AttributedLabel : public View {
    Q_OBJECT
public:
    // The picture of a face token such as "[微笑]" (brackets included); a null picture when the
    // name is not a face. Called on the thread that lays a text out.
    using FaceProvider = std::function<QImage(const QString &token)>;
    // Installed once by the app; none draws every token as text.
    static void setFaceProvider(FaceProvider provider);
    static QImage faceForToken(const QString &token);

    explicit AttributedLabel(QWidget *parent = nullptr);
    ~AttributedLabel() override;

    QString text() const { return m_text; }
    void setText(const QString &text);

    const AttributedLabelStyle &style() const { return m_style; }
    void setStyle(const AttributedLabelStyle &style);
    QFont font() const { return m_style.font; }
    void setFont(const QFont &font);
    QColor textColor() const { return m_style.textColor; }
    void setTextColor(const QColor &color);
    QColor linkColor() const { return m_style.linkColor; }
    void setLinkColor(const QColor &color);
    QColor activeLinkBackgroundColor() const { return m_style.activeLinkBackgroundColor; }
    void setActiveLinkBackgroundColor(const QColor &color);
    EdgeInsets linkHighlightInsets() const { return m_style.linkHighlightInsets; }
    void setLinkHighlightInsets(const EdgeInsets &insets);
    double emojiTopOffset() const { return m_style.emojiTopOffset; }
    void setEmojiTopOffset(double offset);
    int numberOfLines() const { return m_style.numberOfLines; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return m_style.lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);
    double lineSpacing() const { return m_style.lineSpacing; }
    void setLineSpacing(double spacing);
    TextAlignment textAlignment() const { return m_style.textAlignment; }
    void setTextAlignment(TextAlignment alignment);
    bool isLinkDetectionEnabled(LinkType type) const { return m_style.detects(type); }
    void setLinkDetectionEnabled(LinkType type, bool enabled);

    AttributedLabelDelegate *delegate() const { return m_delegate; }
    void setDelegate(AttributedLabelDelegate *delegate) { m_delegate = delegate; }

    // The links found in the text, in text order.
    QList<TextLink> links() const;
    // The face tokens drawn as pictures, as (location, token) in text order.
    QList<QPair<qsizetype, QString>> faces() const;
    // The link under a point of the label, if any.
    std::optional<TextLink> linkAtPoint(const QPointF &point) const;
    // The link drawn highlighted now (the finger is on it).
    std::optional<TextLink> highlightedLink() const;
    // Lines the text takes at the label's width.
    int lineCount() const;

    QSizeF sizeThatFits(const QSizeF &size) const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The size a label with this style needs for the text within a width (no width limit
    // when maxWidth <= 0); what sizeThatFits answers. Any thread.
    static QSizeF sizeForText(const QString &text, const AttributedLabelStyle &style, double maxWidth);
    // The links the style finds in a text. Any thread.
    static QList<TextLink> detectLinks(const QString &text, const AttributedLabelStyle &style);

signals:
    void linkTapped(const QString &link, platform::LinkType type);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    class Layout;
    const Layout &layout() const;
    void changed(bool relayout = true);
    void setHighlight(std::optional<TextLink> link);
    QPointF textOrigin(const Layout &layout) const;

    QString m_text;
    AttributedLabelStyle m_style;
    AttributedLabelDelegate *m_delegate = nullptr;
    mutable std::unique_ptr<Layout> m_layout;
    std::optional<TextLink> m_highlight;
    TapGestureRecognizer *m_tap = nullptr;
};

} // namespace platform
