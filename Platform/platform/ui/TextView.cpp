#include "TextView.h"

#include "../Application.h"
#include "../NotificationCenter.h"
#include "../Pasteboard.h"
#include "GestureRecognizer.h"
#include "Style.h"
#include "TextInputEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

qsizetype graphemePrefixLength(QStringView text, qsizetype atMost)
{
    if (atMost >= text.size())
        return text.size();
    if (atMost <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(atMost);
    if (finder.isAtBoundary())
        return atMost;
    return qMax<qsizetype>(0, finder.toPreviousBoundary());
}

namespace {
// Char format properties that keep what a run was given, so the view's own font and colour
// reach only the runs that have none of their own.
constexpr int kOwnFontProperty = QTextFormat::UserProperty + 1;
constexpr int kOwnColorProperty = QTextFormat::UserProperty + 2;


bool mayEdit(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::MouseButtonRelease: // the selection-clipboard paste
        return true;
    default:
        return false;
    }
}
} // namespace

// A change of the text view that may move its content size: the size is told once the
// outermost such change is over.
class ContentSizeChange {
public:
    explicit ContentSizeChange(TextView *view) : m_view(view)
    {
        if (view)
            ++view->m_contentSizeChanges;
    }
    ~ContentSizeChange()
    {
        if (!m_view)
            return;
        --m_view->m_contentSizeChanges;
        m_view->noteContentSize();
    }
    ContentSizeChange(const ContentSizeChange &) = delete;
    ContentSizeChange &operator=(const ContentSizeChange &) = delete;

private:
    QPointer<TextView> m_view;
};

// The Qt text editor inside a text view. Every user edit runs as one undo step, so the view can
// step back over it while its delegate is asked; pre-edits, link taps and focus changes go to
// the view.
class TextViewEditor : public detail::TextInputEditor<QTextEdit> {
public:
    explicit TextViewEditor(TextView *owner) : TextInputEditor(owner, owner), m_owner(owner)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The phone's edit menu is not Qt's (its undo would also bypass the view's checks): a
        // context-menu request shows the shared edit menu.
        setContextMenuPolicy(Qt::DefaultContextMenu);
        setAcceptRichText(false);
        viewport()->setAutoFillBackground(false);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        QColor highlight = SystemColor::tint();
        highlight.setAlpha(60);
        palette.setColor(QPalette::Highlight, highlight);
        palette.setColor(QPalette::HighlightedText, SystemColor::label());
        setPalette(palette);
        connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
            if (m_owner && m_owner->m_asking && !m_reverting && (removed || added))
                ++m_owner->m_generation;
        });
        m_made = true;
    }

    void detach()
    {
        detachInput();
        m_owner = nullptr;
    }

    // Steps back over (or again over) the user's change being asked about; not a change of
    // the delegate's.
    void stepPending(bool back)
    {
        m_reverting = true;
        if (back)
            undo();
        else
            redo();
        m_reverting = false;
    }

protected:
    bool event(QEvent *e) override
    {
        // The edit shortcuts go through the view, which may refuse them or copy its own way.
        if (e->type() == QEvent::KeyPress && m_owner) {
            auto *key = static_cast<QKeyEvent *>(e);
            const std::pair<QKeySequence::StandardKey, TextView::EditAction> actions[] = {
                {QKeySequence::Copy, TextView::EditAction::Copy},
                {QKeySequence::Cut, TextView::EditAction::Cut},
                {QKeySequence::Paste, TextView::EditAction::Paste},
                {QKeySequence::SelectAll, TextView::EditAction::SelectAll}};
            for (const auto &[standard, action] : actions) {
                if (!key->matches(standard))
                    continue;
                if (action == TextView::EditAction::Copy) {
                    m_owner->performAction(action, this);
                    e->accept();
                    return true;
                }
                if (!m_owner->canPerformAction(action, this)) {
                    e->accept();
                    return true;
                }
                break;
            }
        }
        // Qt's own return does nothing in an empty last paragraph that carries a paragraph style
        // (every text set from code has one): the break is inserted here instead.
        if (e->type() == QEvent::KeyPress && m_owner && m_owner->m_editable && preedit().isEmpty() &&
            static_cast<QKeyEvent *>(e)->matches(QKeySequence::InsertParagraphSeparator)) {
            return checked(e, [this, e] {
                QTextCursor cursor = textCursor();
                cursor.insertBlock(cursor.blockFormat(), cursor.charFormat());
                setTextCursor(cursor);
                ensureCursorVisible();
                e->accept();
                return true;
            });
        }
        return checked(e, [this, e] { return QTextEdit::event(e); });
    }

    void contextMenuEvent(QContextMenuEvent *e) override
    {
        e->accept();
        if (m_owner)
            m_owner->showEditMenu();
    }

    bool viewportEvent(QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress && m_owner) {
            const QPointF pos = static_cast<QMouseEvent *>(e)->position();
            m_pressedAnchor = anchorAt(pos.toPoint());
            m_pressPos = pos;
        }
        QString tappedAnchor;
        int tappedPosition = -1;
        if (e->type() == QEvent::MouseButtonRelease && m_owner && !m_owner->m_editable && !m_pressedAnchor.isEmpty()) {
            const QPointF pos = static_cast<QMouseEvent *>(e)->position();
            if (anchorAt(pos.toPoint()) == m_pressedAnchor && (pos - m_pressPos).manhattanLength() < 10) {
                tappedAnchor = m_pressedAnchor;
                tappedPosition = cursorForPosition(pos.toPoint()).position();
            }
        }
        QPointer<TextViewEditor> self(this);
        const bool handled = checked(e, [this, e] { return QTextEdit::viewportEvent(e); });
        if (self && m_owner && !tappedAnchor.isEmpty()) {
            m_pressedAnchor.clear();
            m_owner->linkTapped(tappedAnchor, tappedPosition);
        }
        return handled;
    }

    void wheelEvent(QWheelEvent *e) override
    {
        if (m_owner && !m_owner->m_scrollEnabled) {
            e->ignore();
            return;
        }
        QTextEdit::wheelEvent(e);
    }

    bool canInsertFromMimeData(const QMimeData *source) const override { return source->hasText(); }

    void insertFromMimeData(const QMimeData *source) override
    {
        // Pasted or dropped rich text arrives as plain text in the typing format.
        if (source->hasText())
            insertPlainText(source->text());
    }

private:
    template<typename Call>
    bool checked(QEvent *e, Call call)
    {
        // Whatever the event does to the text or the editor's width, the size is told after it
        // (not while the editor is being made: the view is not yet whole).
        const ContentSizeChange sizeChange(m_made ? m_owner : nullptr);
        if (!m_owner || m_depth > 0 || !mayEdit(e->type()))
            return unchecked(call);
        // The user's own undo and redo step through history the view already agreed to.
        const bool history = e->type() == QEvent::KeyPress &&
                             (static_cast<QKeyEvent *>(e)->matches(QKeySequence::Undo) ||
                              static_cast<QKeyEvent *>(e)->matches(QKeySequence::Redo));
        const bool emptyBefore = m_owner->m_text.isEmpty() && document()->isEmpty() && preedit().isEmpty();
        QPointer<TextViewEditor> self(this);
        const bool handled = userEdit(history, call);
        // The delete key on an empty text changes nothing, yet the delegate is asked about it
        // (an empty range replaced by nothing), as the phone does.
        if (self && m_owner && m_owner->m_delegate && e->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(e)->key() == Qt::Key_Backspace && emptyBefore && m_owner->m_text.isEmpty())
            m_owner->m_delegate->shouldChangeTextInRange(m_owner, TextRange{0, 0}, QString());
        return handled;
    }

public:
    // An edit of the user's: one undo step (unless it steps through history), put to the view
    // afterwards. Inside another such edit it is part of that one.
    template<typename Call>
    bool userEdit(bool history, Call call)
    {
        if (!m_owner || m_depth > 0)
            return unchecked(call);
        const int anchorBefore = textCursor().anchor();
        const int positionBefore = textCursor().position();
        m_owner->applyTypingFormat();
        takePreeditChange();
        std::optional<QTextCursor> step;
        if (!history) {
            step.emplace(document());
            step->beginEditBlock();
        }
        QPointer<TextViewEditor> self(this);
        ++m_depth;
        const bool handled = call();
        if (!self)
            return handled;
        --m_depth;
        if (step)
            step->endEditBlock();
        // The marked text first: a delegate hearing of a committed change reads no composition
        // that has just ended.
        if (m_owner && takePreeditChange())
            m_owner->editorMarkedTextChanged(preedit());
        if (self && m_owner)
            m_owner->editorDidEdit(anchorBefore, positionBefore, !history);
        return handled;
    }

private:
    template<typename Call>
    bool unchecked(Call call)
    {
        ++m_depth;
        QPointer<TextViewEditor> self(this);
        const bool handled = call();
        if (self)
            --m_depth;
        return handled;
    }

    TextView *m_owner;
    bool m_made = false;
    int m_depth = 0;
    bool m_reverting = false;
    QString m_pressedAnchor;
    QPointF m_pressPos;
};

TextView::TextView(QWidget *parent)
    : View(parent), m_editor(new TextViewEditor(this)), m_font(systemFont(12)), m_textColor(SystemColor::label())
{
    setEditor(m_editor);
    setFocusProxy(m_editor);
    m_editor->document()->setDefaultFont(m_font);
    fill(AttributedString());
    m_toldContentSize = contentSize();
    m_editHold = new LongPressGestureRecognizer([this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Began && m_editable)
            showEditMenu();
    });
    // The press still places the cursor; the hold only adds the menu.
    m_editHold->setCancelsTouchesInView(false);
    addGestureRecognizer(this, m_editHold);
}

TextView::~TextView()
{
    detachInput();
    m_editor->detach();
}

void TextView::setText(const QString &text) { fill(AttributedString(text)); }

void TextView::setAttributedText(const AttributedString &text) { fill(text); }

void TextView::replaceCharactersInRange(TextRange range, const QString &text)
{
    const ContentSizeChange sizeChange(this);
    const qint64 size = m_text.size();
    const int location = int(qBound<qint64>(0, range.location, size));
    const int length = int(qBound<qint64>(0, range.length, size - location));
    if (m_asking || hasMarkedText()) {
        // An edit waiting for the delegate, or a composition, is settled by the whole-text path.
        QString replaced = m_text;
        replaced.replace(location, length, text);
        setText(replaced);
        return;
    }
    ++m_generation;
    QTextDocument *doc = m_editor->document();
    // As with setText, a change from code starts a new history.
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    if (text.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(text, charFormat(TextAttributes{}));
    doc->setUndoRedoEnabled(true);
    m_text = doc->toPlainText();
}

bool TextView::holdToLength(qint64 maxLength)
{
    const ContentSizeChange sizeChange(this);
    maxLength = qMax<qint64>(0, maxLength);
    if (m_text.size() <= maxLength || hasMarkedText())
        return false;
    if (!m_asking && m_userInsertionGeneration == m_generation && m_userInsertion.length > 0) {
        const TextRange span = m_userInsertion;
        const qsizetype kept =
            graphemePrefixLength(QStringView(m_text).mid(span.location, span.length), span.length - (m_text.size() - maxLength));
        const int from = int(span.location + kept);
        int to = int(span.location + span.length);
        QTextDocument *doc = m_editor->document();
        if (m_userLastStepInsertion > 0 && from <= to - m_userLastStepInsertion && doc->isUndoAvailable()) {
            // Nothing of the last keystroke stays: it is refused, as if never typed.
            m_editor->undo();
            doc->clearUndoRedoStacks(QTextDocument::RedoStack);
            to -= int(m_userLastStepInsertion);
        }
        if (to > from) {
            // With the history there, the cut joins the step it cuts (undone, the kept part goes
            // with it); without it (cleared from code since), a step of its own would bring the
            // cut part back.
            const bool history = doc->isUndoAvailable();
            QTextCursor cursor(doc);
            if (history)
                cursor.joinPreviousEditBlock();
            else
                doc->setUndoRedoEnabled(false);
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            if (history)
                cursor.endEditBlock();
            else
                doc->setUndoRedoEnabled(true);
        }
        QTextCursor caret = m_editor->textCursor();
        caret.setPosition(from);
        m_editor->setTextCursor(caret);
        m_text = doc->toPlainText();
        m_userInsertion.length = kept;
        m_userLastStepInsertion = 0;
    }
    if (m_text.size() > maxLength) {
        const qsizetype kept = graphemePrefixLength(m_text, maxLength);
        replaceCharactersInRange(TextRange{kept, m_text.size() - kept}, QString());
    }
    return true;
}

void TextView::fill(const AttributedString &text)
{
    const ContentSizeChange sizeChange(this);
    ++m_generation;
    if (hasMarkedText()) {
        setMarkedText({});
        m_editor->clearPreedit();
    }
    QTextDocument *doc = m_editor->document();
    // A text set from code starts a new history.
    doc->setUndoRedoEnabled(false);
    doc->clear();
    doc->setDefaultFont(m_font);
    QTextCursor cursor(doc);
    const ParagraphStyle paragraph = text.paragraphStyle();
    QTextBlockFormat block;
    block.setAlignment(detail::qtAlignment(paragraph.alignment.value_or(m_alignment)));
    if (paragraph.lineSpacing > 0)
        block.setLineHeight(paragraph.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    qsizetype index = 0;
    for (const AttributedString::Run &run : text.runs()) {
        if (!run.isAttachment()) {
            cursor.insertText(run.text, charFormat(run.attributes));
            index += run.text.size();
            continue;
        }
        detail::insertAttachment(cursor, run, run.attributes.font.value_or(m_font), doc->textWidth(), index++);
    }
    m_paragraph = paragraph;
    applyInsets();
    doc->setUndoRedoEnabled(true);
    m_text = doc->toPlainText();
    m_editor->moveCursor(QTextCursor::End);
    applyTypingFormat();
    // An empty paragraph takes its height from the typing format just given it: laid out again,
    // an empty text is one line high, as the first letter typed leaves it.
    doc->markContentsDirty(0, doc->characterCount());
}

QTextCharFormat TextView::charFormat(const TextAttributes &attributes) const
{
    QTextCharFormat f;
    f.setFont(attributes.font.value_or(m_font));
    f.setProperty(kOwnFontProperty, attributes.font.has_value());
    if (attributes.foregroundColor)
        f.setProperty(kOwnColorProperty, *attributes.foregroundColor);
    QColor color = attributes.foregroundColor.value_or(m_textColor);
    if (attributes.link) {
        f.setAnchor(true);
        f.setAnchorHref(attributes.link->toString());
        color = m_linkAttributes.foregroundColor.value_or(SystemColor::tint());
        if (m_linkAttributes.font)
            f.setFont(*m_linkAttributes.font);
    }
    f.setForeground(color);
    return f;
}

AttributedString TextView::attributedText() const
{
    const QTextDocument *doc = m_editor->document();
    AttributedString out;
    out.setParagraphStyle(m_paragraph);
    auto attributesOf = [](const QTextCharFormat &f) {
        TextAttributes a;
        if (f.boolProperty(kOwnFontProperty))
            a.font = f.font();
        if (f.hasProperty(kOwnColorProperty))
            a.foregroundColor = f.colorProperty(kOwnColorProperty);
        if (f.isAnchor() && !f.anchorHref().isEmpty())
            a.link = QUrl(f.anchorHref());
        return a;
    };
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin())
            out.append(QStringLiteral("\n"), attributesOf(b.charFormat()));
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            // Attachments come back as the objects that were put in.
            if (const TextAttachmentPtr attachment = detail::attachmentOf(f)) {
                for (qsizetype i = 0; i < fragment.length(); ++i)
                    out.appendAttachment(attachment);
                continue;
            }
            out.append(fragment.text(), attributesOf(f));
        }
    }
    return out;
}

void TextView::setFont(const QFont &font)
{
    m_font = font;
    restyle();
}

void TextView::setTextColor(const QColor &color)
{
    m_textColor = color;
    restyle();
}

void TextView::setLinkTextAttributes(const TextAttributes &attributes)
{
    m_linkAttributes = attributes;
    restyle();
}

void TextView::setTextAlignment(TextAlignment alignment)
{
    m_alignment = alignment;
    m_paragraph.alignment.reset();
    withoutHistory([this] {
        QTextCursor all(m_editor->document());
        all.select(QTextCursor::Document);
        QTextBlockFormat block;
        block.setAlignment(detail::qtAlignment(m_alignment));
        all.mergeBlockFormat(block);
    });
}

void TextView::restyle()
{
    const ContentSizeChange sizeChange(this);
    // Runs without a font or colour of their own follow the view's; links follow the link
    // attributes. Typing continues in the view's font and colour.
    withoutHistory([this] {
        QTextDocument *doc = m_editor->document();
        doc->setDefaultFont(m_font);
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                QTextCharFormat f = fragment.charFormat();
                if (f.isImageFormat() || detail::attachmentOf(f))
                    continue;
                TextAttributes a;
                if (f.boolProperty(kOwnFontProperty))
                    a.font = f.font();
                if (f.hasProperty(kOwnColorProperty))
                    a.foregroundColor = f.colorProperty(kOwnColorProperty);
                if (f.isAnchor() && !f.anchorHref().isEmpty())
                    a.link = QUrl(f.anchorHref());
                QTextCursor c(doc);
                c.setPosition(fragment.position());
                c.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                c.setCharFormat(charFormat(a));
            }
        }
    });
    applyTypingFormat();
}

void TextView::withoutHistory(const std::function<void()> &change)
{
    // Changes made from code are not steps the user can undo; during the delegate's answer
    // they apply to the text as it was before the user's change.
    revertPending();
    QTextDocument *doc = m_editor->document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    change();
    doc->setUndoRedoEnabled(undo);
}

void TextView::applyInsets()
{
    QTextDocument *doc = m_editor->document();
    const EdgeInsets inset = m_containerInset + m_contentInset;
    QTextFrameFormat f = doc->rootFrame()->frameFormat();
    f.setMargin(0);
    f.setTopMargin(inset.top);
    f.setBottomMargin(inset.bottom);
    f.setLeftMargin(inset.left + kLineFragmentPadding);
    f.setRightMargin(inset.right + kLineFragmentPadding);
    doc->rootFrame()->setFrameFormat(f);
    // The new margins count at once, not only from the next edit.
    doc->markContentsDirty(0, doc->characterCount());
}

void TextView::setTextContainerInset(const EdgeInsets &inset)
{
    const ContentSizeChange sizeChange(this);
    m_containerInset = inset;
    withoutHistory([this] { applyInsets(); });
}

void TextView::setContentInset(const EdgeInsets &inset)
{
    const ContentSizeChange sizeChange(this);
    m_contentInset = inset;
    withoutHistory([this] { applyInsets(); });
}

void TextView::applyTypingFormat()
{
    QTextCursor cursor = m_editor->textCursor();
    if (cursor.hasSelection())
        return; // typing replaces the selection in its own format
    cursor.setCharFormat(charFormat({}));
    m_editor->setTextCursor(cursor);
}

void TextView::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    m_editHold->setEnabled(editable);
    m_editor->setReadOnly(!editable);
    m_editor->setTextInteractionFlags(editable ? Qt::TextEditorInteraction
                                               : Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    if (!editable && isFirstResponder())
        resignFirstResponder();
}

void TextView::setScrollEnabled(bool enabled)
{
    m_scrollEnabled = enabled;
    if (!enabled)
        m_editor->verticalScrollBar()->setValue(0);
}

bool TextView::canPerformAction(EditAction action, QObject *) const
{
    const bool selection = m_editor->textCursor().hasSelection();
    switch (action) {
    case EditAction::Copy: return selection;
    case EditAction::Cut: return selection && m_editable;
    case EditAction::Paste: return m_editable && Pasteboard::generalPasteboard().hasStrings();
    case EditAction::SelectAll: return !m_editor->document()->isEmpty();
    }
    return false;
}

bool TextView::performAction(EditAction action, QObject *sender)
{
    if (!canPerformAction(action, sender))
        return false;
    switch (action) {
    case EditAction::Copy: copy(sender); break;
    // Cutting and pasting are the user's edits, put to the delegate as typing is.
    case EditAction::Cut: m_editor->userEdit(false, [this] { m_editor->cut(); return true; }); break;
    case EditAction::Paste: m_editor->userEdit(false, [this] { m_editor->paste(); return true; }); break;
    case EditAction::SelectAll: m_editor->selectAll(); break;
    }
    return true;
}

void TextView::copy(QObject *)
{
    const TextRange range = selectedRange();
    if (range.length <= 0)
        return;
    Pasteboard::generalPasteboard().setString(attributedText().string().mid(range.location, range.length));
}

QObject *TextView::nextResponder() const { return parentWidget(); }

namespace {
std::optional<TextView::EditAction> editActionNamed(const QString &action)
{
    if (action == MenuAction::Cut)
        return TextView::EditAction::Cut;
    if (action == MenuAction::Copy)
        return TextView::EditAction::Copy;
    if (action == MenuAction::Paste)
        return TextView::EditAction::Paste;
    if (action == MenuAction::SelectAll)
        return TextView::EditAction::SelectAll;
    return std::nullopt;
}
} // namespace

bool TextView::respondsToMenuAction(const QString &action) const { return editActionNamed(action).has_value(); }

bool TextView::canPerformMenuAction(const QString &action) const
{
    const auto edit = editActionNamed(action);
    return edit && canPerformAction(*edit, nullptr);
}

void TextView::performMenuAction(const QString &action)
{
    if (const auto edit = editActionNamed(action))
        performAction(*edit, nullptr);
}

QRectF TextView::selectionRect() const
{
    QTextCursor cursor = m_editor->textCursor();
    QTextCursor start(cursor), end(cursor);
    start.setPosition(cursor.selectionStart());
    end.setPosition(cursor.selectionEnd());
    const QRect a = m_editor->cursorRect(start), b = m_editor->cursorRect(end);
    const QPoint offset = m_editor->viewport()->mapTo(const_cast<TextView *>(this), QPoint(0, 0));
    return QRectF(a.united(b).translated(offset));
}

void TextView::showEditMenu() { MenuController::sharedMenuController().showMenuFromView(this, selectionRect()); }

TextRange TextView::selectedRange() const
{
    const int anchor = m_asking ? m_askAnchor : m_editor->textCursor().anchor();
    const int position = m_asking ? m_askPosition : m_editor->textCursor().position();
    return TextRange{qMin(anchor, position), qAbs(position - anchor)};
}

void TextView::setSelectedRange(TextRange range)
{
    revertPending();
    const qint64 size = m_text.size();
    const int location = int(qBound<qint64>(0, range.location, size));
    const int length = int(qBound<qint64>(0, range.length, size - location));
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    if (m_asking) {
        m_askAnchor = location;
        m_askPosition = location + length;
    }
}

void TextView::revertPending()
{
    if (!m_asking || m_pendingReverted)
        return;
    m_pendingReverted = true;
    m_editor->stepPending(true);
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(m_askAnchor);
    cursor.setPosition(m_askPosition, QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
}

void TextView::editorDidEdit(int anchorBefore, int positionBefore, bool check)
{
    QTextDocument *doc = m_editor->document();
    const QString after = doc->toPlainText();
    if (after == m_text)
        return;
    // The user's own undo and redo are not checked: history the view agreed to.
    const detail::TextEdit edit =
        check ? detail::textEditBetween(m_text, after, m_editor->textCursor().position()) : detail::TextEdit{};
    if (check && m_delegate) {
        // While the delegate is asked the view reads as before the change: the text and the
        // selection from what was kept; anything changed from code first steps back over it.
        m_asking = true;
        m_pendingReverted = false;
        m_askAnchor = anchorBefore;
        m_askPosition = positionBefore;
        const quint64 generation = m_generation;
        QPointer<TextView> self(this);
        const bool accepted = m_delegate->shouldChangeTextInRange(this, edit.range, edit.replacement);
        if (!self)
            return;
        m_asking = false;
        if (m_generation != generation) {
            // The delegate changed the text itself: that stands.
            doc->clearUndoRedoStacks(QTextDocument::RedoStack);
            m_text = doc->toPlainText();
            return;
        }
        if (!accepted) {
            if (!m_pendingReverted)
                m_editor->stepPending(true);
            doc->clearUndoRedoStacks(QTextDocument::RedoStack);
            // The selection from before the change, or the one the delegate chose meanwhile.
            QTextCursor cursor = m_editor->textCursor();
            cursor.setPosition(m_askAnchor);
            cursor.setPosition(m_askPosition, QTextCursor::KeepAnchor);
            m_editor->setTextCursor(cursor);
            return;
        }
        if (m_pendingReverted)
            m_editor->stepPending(false);
    }
    m_text = doc->toPlainText();
    noteUserInsertion(check ? &edit : nullptr);
    textChangedByUser();
}

void TextView::noteUserInsertion(const detail::TextEdit *edit)
{
    if (!edit) {
        m_userInsertionGeneration = ~quint64(0);
        return;
    }
    // Insertions that follow on from one another (an input method's commits) count as one.
    const bool adjoins = m_userInsertionGeneration == m_generation && m_userInsertion.length > 0 && edit->range.length == 0 &&
                         edit->range.location == m_userInsertion.location + m_userInsertion.length;
    if (adjoins)
        m_userInsertion.length += edit->replacement.size();
    else
        m_userInsertion = TextRange{edit->range.location, edit->replacement.size()};
    m_userLastStepInsertion = edit->range.length == 0 ? edit->replacement.size() : 0;
    m_userInsertionGeneration = m_generation;
}

void TextView::editorMarkedTextChanged(const QString &marked)
{
    // The composition shows inline; the delegate hears of it once it is committed.
    setMarkedText(marked);
}

void TextView::textChangedByUser()
{
    // Typing puts away the edit menu shown for the text.
    MenuController &menu = MenuController::sharedMenuController();
    if (menu.targetView() == this)
        menu.hideMenu(true);
    QPointer<TextView> self(this);
    if (m_delegate)
        m_delegate->textViewDidChange(this);
    if (self)
        post(TextViewTextDidChangeNotification);
}

void TextView::linkTapped(const QString &href, int position)
{
    // The whole run of the link around the tapped character.
    const QTextBlock block = m_editor->document()->findBlock(position);
    QList<QTextFragment> fragments;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        fragments.append(it.fragment());
    qint64 start = -1, end = -1;
    for (qsizetype i = 0; i < fragments.size(); ++i) {
        const QTextFragment &f = fragments[i];
        if (position < f.position() || position > f.position() + f.length() || f.charFormat().anchorHref() != href)
            continue;
        qsizetype first = i, last = i;
        while (first > 0 && fragments[first - 1].charFormat().anchorHref() == href)
            --first;
        while (last + 1 < fragments.size() && fragments[last + 1].charFormat().anchorHref() == href)
            ++last;
        start = fragments[first].position();
        end = fragments[last].position() + fragments[last].length();
        break;
    }
    const TextRange range = start >= 0 ? TextRange{start, end - start} : TextRange{position, 0};
    const QUrl url(href);
    if (!m_delegate || m_delegate->shouldInteractWithURL(this, url, range))
        Application::shared().openURL(url);
}

bool TextView::shouldBeginEditing() { return !m_delegate || m_delegate->textViewShouldBeginEditing(this); }

void TextView::didBeginEditing()
{
    applyTypingFormat();
    QPointer<TextView> self(this);
    if (m_delegate)
        m_delegate->textViewDidBeginEditing(this);
    if (self)
        post(TextViewTextDidBeginEditingNotification);
}

void TextView::didEndEditing()
{
    QPointer<TextView> self(this);
    if (m_delegate)
        m_delegate->textViewDidEndEditing(this);
    if (self)
        post(TextViewTextDidEndEditingNotification);
}

void TextView::post(const QString &name)
{
    NotificationCenter::defaultCenter().post(name, QVariant::fromValue<QObject *>(this));
}

void TextView::layoutSubviews()
{
    const ContentSizeChange sizeChange(this);
    setFrameOf(m_editor, QRectF(rect()));
}

void TextView::noteContentSize()
{
    if (m_contentSizeChanges > 0)
        return;
    const QSizeF size = contentSize();
    if (size == m_toldContentSize)
        return;
    const QSizeF old = std::exchange(m_toldContentSize, size);
    emit contentSizeDidChange(old, size);
}

QSizeF TextView::contentSize() const
{
    const double height = std::ceil(m_editor->document()->size().height());
    // Before the editor first takes its width its text is not laid out; laid out, it has at
    // least its insets and one line.
    if (height <= 0)
        return QSizeF(width(), sizeThatFits(QSizeF(width(), QWIDGETSIZE_MAX)).height());
    return QSizeF(width(), height);
}

QPointF TextView::contentOffset() const { return QPointF(0, m_editor->verticalScrollBar()->value()); }

void TextView::setContentOffset(const QPointF &offset)
{
    if (!m_scrollEnabled)
        return;
    // Laid out first, so the scroll range is the text's.
    m_editor->document()->size();
    m_editor->verticalScrollBar()->setValue(int(std::lround(offset.y())));
}

QSizeF TextView::sizeThatFits(const QSizeF &size) const
{
    double width = size.width();
    // At the width the view shows its text, its own layout answers: after an edit only the
    // changed paragraph was laid out again, where a copy would lay out the whole text.
    QTextDocument *shown = m_editor->document();
    if (width > 0 && width < QWIDGETSIZE_MAX && shown->textWidth() > 0 && qFuzzyCompare(width, shown->textWidth()))
        return QSizeF(width, std::ceil(shown->size().height()));
    std::unique_ptr<QTextDocument> doc(shown->clone());
    if (width <= 0 || width >= QWIDGETSIZE_MAX)
        width = std::ceil(doc->idealWidth());
    doc->setTextWidth(width);
    return QSizeF(width, std::ceil(doc->size().height()));
}

} // namespace platform
