#pragma once

#include <platform/PlatformExport.h>

#include "AttributedString.h"
#include "View.h"

#include <memory>
#include <optional>

class QTextDocument;
class QTextLayout;

namespace platform PLATFORM_EXPORT {

// A read-only text: plain or attributed, one line (truncated) or several (wrapped), centred
// vertically in its bounds.
class Label : public View {
    Q_OBJECT
public:
    explicit Label(QWidget *parent = nullptr);
    explicit Label(const QString &text, QWidget *parent = nullptr);
    ~Label() override;

    QString text() const;
    void setText(const QString &text);       // replaces any attributed text
    std::optional<AttributedString> attributedText() const { return m_attributed; }
    void setAttributedText(const std::optional<AttributedString> &text);

    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    // 0 means as many lines as the text needs.
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);

    // On one plain line, a text wider than the label is drawn in a smaller font that fits
    // (down to half the size). The font is fitted once for a size of the label and kept until
    // the size or the text's look changes.
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    // How many times labels have fitted their font to their size, in the process (diagnostics).
    static quint64 fontFittings();
    enum class BaselineAdjustment { AlignBaselines, AlignCenters, None };
    BaselineAdjustment baselineAdjustment() const { return m_baselineAdjustment; }
    void setBaselineAdjustment(BaselineAdjustment adjustment) { m_baselineAdjustment = adjustment; }

    QSizeF sizeThatFits(const QSizeF &size) const override;
    // The number of lines the text takes at the label's current width.
    int lineCount() const;

    // Whether the text as drawn at the label's size loses something: elided or clipped on its
    // line, lines beyond the number allowed, or lines below the label's bottom. A label that
    // adjusts its font is measured at the size it draws.
    bool isTextCut() const;
    // Where the text is drawn, in the label's coordinates (it may reach beyond the label's bounds
    // when it does not fit).
    QRectF textRect() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The text, font or line settings changed (so the size the label needs may have).
    void contentChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<QTextDocument> makeDocument(double width) const;
    // A label is measured, laid out and painted at the same width: the layout is made once for
    // that width and kept until the text's look changes.
    QTextDocument *layoutForWidth(double width) const;
    void dropKeptLayout();
    double linesHeight(QTextDocument *doc, int maxLines, int *lineCount) const;
    // A text of plain runs (no pictures, one paragraph, left to right, no extra line spacing) is
    // laid out by itself, line by line as the document would place it, without building one.
    bool laysOutRunsAlone() const;
    QTextLayout *linesForWidth(double width) const;
    double linesHeight(QTextLayout *lines, int maxLines, int *lineCount) const;
    bool isPlainSingleLine() const;
    std::unique_ptr<QTextLayout> makeLines(const QFont &font, double width) const;
    // Whether these lines keep within the number allowed and the label's bounds.
    bool linesFit(const QTextLayout *lines) const;
    // The label's font, or the smaller one a label that adjusts its font draws in (kept for
    // the size it was fitted at).
    QFont drawnFont() const;
    QFont fittedFont() const;
    // Leading below a line's glyphs that a label may lack without cutting them.
    static constexpr double kCutTolerance = 1.0;
    void changed();

    QString m_text;
    std::optional<AttributedString> m_attributed;
    QFont m_font;
    QColor m_textColor;
    TextAlignment m_alignment = TextAlignment::Natural;
    int m_numberOfLines = 1;
    LineBreakMode m_lineBreakMode = LineBreakMode::TruncateTail;
    bool m_adjustsFontSize = false;
    BaselineAdjustment m_baselineAdjustment = BaselineAdjustment::AlignBaselines;
    mutable std::unique_ptr<QTextDocument> m_keptLayout;
    mutable double m_keptLayoutWidth = -1;
    mutable std::unique_ptr<QTextLayout> m_keptLines;
    mutable double m_keptLinesWidth = -1;
    mutable std::optional<QFont> m_fittedFont;
    mutable QSize m_fittedSize;
    mutable std::unique_ptr<QTextLayout> m_shrunkLines; // in the fitted font, when smaller
};

} // namespace platform
