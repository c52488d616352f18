#pragma once

#include <platform/PlatformExport.h>

#include "AttributedString.h"
#include "Geometry.h"
#include "MenuController.h"
#include "TextInput.h"
#include "View.h"

#include <functional>

class QTextCharFormat;

namespace platform PLATFORM_EXPORT {

class LongPressGestureRecognizer;
class TextView;
class TextViewEditor;

inline const QString TextViewTextDidBeginEditingNotification = QStringLiteral("UITextViewTextDidBeginEditingNotification");
inline const QString TextViewTextDidEndEditingNotification = QStringLiteral("UITextViewTextDidEndEditingNotification");
inline const QString TextViewTextDidChangeNotification = QStringLiteral("UITextViewTextDidChangeNotification");

// The length of the longest beginning of the text within atMost UTF-16 units that ends on a
// grapheme boundary: cut there, no surrogate pair or combining sequence is split.
qsizetype graphemePrefixLength(QStringView text, qsizetype atMost);

// What a text view asks and tells its delegate; every method is optional and the defaults are
// the platform's own answers. Called on the main thread.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView *) { return true; }
    virtual void textViewDidBeginEditing(TextView *) {}
    virtual void textViewDidEndEditing(TextView *) {}
    // Asked before the user's change replaces the range (UTF-16) with the text; while it is
    // asked, the view still holds the old text. Answering false drops the change; the delegate
    // may change the text itself meanwhile, which then stands. An input method's composition
    // is asked about once, when it is committed.
    virtual bool shouldChangeTextInRange(TextView *, TextRange /*range*/, const QString & /*replacementText*/) { return true; }
    virtual void textViewDidChange(TextView *) {}
    // A tap on a link of a view that is not editable; answering true opens the address through
    // the application.
    virtual bool shouldInteractWithURL(TextView *, const QUrl &, TextRange) { return true; }
};

// A text of several lines, editable or not, with styled runs, inline pictures and links. Posts
// the text view notifications with itself as the object. The pre-edit of an input method shows
// inline as marked text. Main thread only.
class TextView : public View, public TextInput, public MenuResponder {
    Q_OBJECT
public:
    explicit TextView(QWidget *parent = nullptr);
    ~TextView() override;

    // The text as the phone counts it: "\n" between paragraphs, U+FFFC for each picture.
    // Views built on this one may read it their own way.
    virtual QString text() const { return m_text; }
    // Replaces the text with plain text in the view's font and colour; sends no events.
    void setText(const QString &text);
    // Replaces one range of the text (clamped to it) with plain text, as setText does but laying
    // out again only what changed; the selection moves with the text around it. Sends no events.
    void replaceCharactersInRange(TextRange range, const QString &text);
    // Holds the text to at most maxLength UTF-16 units after the user's typing: what went over is
    // taken off the end of what the user last put in (typed, pasted or committed by an input
    // method, a run of adjoining insertions counting as one), back to a grapheme boundary so a
    // surrogate pair or a letter with its combining marks goes whole, and the caret stands after
    // what was kept. A keystroke of which nothing is kept leaves the text and the undo history as
    // before it; a part kept is one undo step with it. Whatever is still over (a text set from
    // code) goes from the end of the text. Nothing is cut while an input method composes. Only
    // the removed range is laid out again; sends no events. Answers whether anything was cut.
    bool holdToLength(qint64 maxLength);
    AttributedString attributedText() const;
    void setAttributedText(const AttributedString &text);

    // The font and colour of the whole text and of what is typed.
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    virtual QColor textColor() const { return m_textColor; }
    virtual void setTextColor(const QColor &color);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    // How link runs are drawn (unset colour: the tint colour).
    TextAttributes linkTextAttributes() const { return m_linkAttributes; }
    void setLinkTextAttributes(const TextAttributes &attributes);

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    // Without scrolling the view keeps its text at the top and leaves wheel turns to the views
    // around it; size it with sizeThatFits.
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled);
    // Space between the view's edges and the text (default 8 at top and bottom); the content
    // inset adds to it.
    EdgeInsets textContainerInset() const { return m_containerInset; }
    void setTextContainerInset(const EdgeInsets &inset);
    EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(const EdgeInsets &inset);

    TextRange selectedRange() const;
    void setSelectedRange(TextRange range);

    // The edit actions of the view (the phone's edit menu and the keyboard's shortcuts).
    enum class EditAction { Cut, Copy, Paste, SelectAll };
    // Whether an action may run now; by default: a selection to cut or copy, an editable view
    // to cut or paste into, some text to select.
    virtual bool canPerformAction(EditAction action, QObject *sender) const;
    // Runs the action when canPerformAction allows it; answers whether it ran.
    bool performAction(EditAction action, QObject *sender = nullptr);
    // Puts the selection on the general pasteboard as plain text (a picture as U+FFFC).
    virtual void copy(QObject *sender);
    // Where what this view does not take goes next: its parent view by default.
    QObject *nextResponder() const override;
    // The shared edit menu's standard actions, by name, through canPerformAction and
    // performAction.
    bool respondsToMenuAction(const QString &action) const override;
    bool canPerformMenuAction(const QString &action) const override;
    void performMenuAction(const QString &action) override;
    // Shows the shared edit menu at the selection (or the cursor); a press and hold, or the
    // context-menu key, does the same.
    void showEditMenu();
    // The selection's (or the cursor's) rectangle in the view.
    QRectF selectionRect() const;

    // Not owned; clear it before the delegate goes away.
    TextViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(TextViewDelegate *delegate) { m_delegate = delegate; }

    bool isEditing() const { return isFirstResponder(); }

    QWidget *inputWidget() override { return this; }

    // The height the whole text needs at the given width.
    QSizeF sizeThatFits(const QSizeF &size) const override;
    // What the view scrolls over: the laid-out text with its insets, at the view's width.
    QSizeF contentSize() const;
    // How far down the text is shown; set, it stays between the top and the end of the text
    // (and at the top while scrolling is off).
    QPointF contentOffset() const;
    void setContentOffset(const QPointF &offset);

    // Lines between the text's edges and the view's: the left and right text margins.
    static constexpr double kLineFragmentPadding = 5;

signals:
    // The content size changed, by whatever means: typing, a text or font set from code, the
    // insets, the view's width. Told once a change is over (never while the delegate is asked
    // about the user's edit), with the size before and after it.
    void contentSizeDidChange(const QSizeF &oldSize, const QSizeF &newSize);

protected:
    void layoutSubviews() override;

    bool canBecomeFirstResponder() override { return m_editable; }
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    void didEndEditing() override;

private:
    friend class TextViewEditor;
    void fill(const AttributedString &text);
    QTextCharFormat charFormat(const TextAttributes &attributes) const;
    void applyInsets();
    void applyTypingFormat();
    void restyle();
    void withoutHistory(const std::function<void()> &change);
    // While the delegate is asked: steps back over the user's change before a change from code.
    void revertPending();
    // After one editor event: the user's change (if any) is put to the delegate unless it is
    // the user's own undo or redo.
    void editorDidEdit(int anchorBefore, int positionBefore, bool check);
    void editorMarkedTextChanged(const QString &marked);
    void linkTapped(const QString &href, int position);
    void noteUserInsertion(const detail::TextEdit *edit);
    void textChangedByUser();
    void post(const QString &name);
    // Tells of a content size other than the one last told, unless a change is still running.
    void noteContentSize();
    friend class ContentSizeChange;

    TextViewEditor *m_editor;
    // A finger held on an editable text brings its edit menu, as a right click does.
    LongPressGestureRecognizer *m_editHold = nullptr;
    QString m_text;
    QFont m_font;
    QColor m_textColor;
    TextAlignment m_alignment = TextAlignment::Natural;
    TextAttributes m_linkAttributes;
    bool m_editable = true;
    bool m_scrollEnabled = true;
    EdgeInsets m_containerInset{8, 0, 8, 0};
    EdgeInsets m_contentInset;
    ParagraphStyle m_paragraph;
    TextViewDelegate *m_delegate = nullptr;
    bool m_asking = false;
    bool m_pendingReverted = false;
    int m_askAnchor = 0;
    int m_askPosition = 0;
    quint64 m_generation = 0; // bumped by every change not made by the user's event
    // The user's last insertion, adjoining ones joined (location, length in the text as it is
    // now); valid while m_generation is the one it was taken at.
    TextRange m_userInsertion;
    // The units at its end that the last undo step inserted, replacing nothing (else 0).
    qint64 m_userLastStepInsertion = 0;
    quint64 m_userInsertionGeneration = ~quint64(0);
    QSizeF m_toldContentSize;
    int m_contentSizeChanges = 0; // changes running; the outermost tells of the size
};

} // namespace platform
