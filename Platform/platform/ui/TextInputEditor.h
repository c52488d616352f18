#pragma once

#include <platform/PlatformExport.h>

#include "TextInput.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <utility>

namespace platform PLATFORM_EXPORT {
namespace detail {

// What the Qt editor inside every text input does alike: it tells the input of focus changes,
// starts editing on a touch even without the machine's focus (an inactive window), holds
// typing to the keys of the input's soft keyboard, and keeps the input method's pre-edit for
// the input to read after each event.
template<class Editor>
class TextInputEditor : public Editor {
public:
    TextInputEditor(TextInput *input, QWidget *parent) : Editor(parent), m_input(input) {}

    // The input is going away: nothing more is handed to it.
    void detachInput() { m_input = nullptr; }

    // Drops the pre-edit shown, without committing it.
    void clearPreedit()
    {
        QInputMethodEvent none;
        Editor::inputMethodEvent(&none);
        QGuiApplication::inputMethod()->reset();
        m_preedit.clear();
        m_preeditChanged = false;
    }

protected:
    QString preedit() const { return m_preedit; }
    // Whether the pre-edit changed since the last call.
    bool takePreeditChange() { return std::exchange(m_preeditChanged, false); }

    void keyPressEvent(QKeyEvent *e) override
    {
        if (m_input && keyboardLacksKey(m_input->keyboardType(), e)) {
            e->accept(); // the soft keyboard of this type has no such key
            return;
        }
        Editor::keyPressEvent(e);
    }

    void inputMethodEvent(QInputMethodEvent *e) override
    {
        Editor::inputMethodEvent(e);
        if (e->preeditString() != m_preedit) {
            m_preedit = e->preeditString();
            m_preeditChanged = true;
        }
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        // An input the delegate keeps from editing takes no touch; one that cannot edit at all
        // (a read-only text) still selects and follows links.
        QPointer<Editor> self(this);
        if (m_input && !m_input->isFirstResponder() && m_input->canBecomeFirstResponder() &&
            !m_input->becomeFirstResponder())
            return;
        if (self)
            Editor::mousePressEvent(e);
    }

    void focusInEvent(QFocusEvent *e) override
    {
        Editor::focusInEvent(e);
        if (m_input)
            m_input->editorFocusIn(e->reason());
    }

    void focusOutEvent(QFocusEvent *e) override
    {
        Editor::focusOutEvent(e);
        if (m_input)
            m_input->editorFocusOut(e->reason());
    }

private:
    TextInput *m_input;
    QString m_preedit;
    bool m_preeditChanged = false;
};

} // namespace detail
} // namespace platform
