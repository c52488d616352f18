/*
 * Puts a platform text field inside a box, vets proposed edits against the entry type and passes
 * editing events to an optional owner. The field asks shouldChangeCharactersInRange, which works
 * out the resulting text and lets typeAccepts judge it.
 */
#include "KVTextField.h"

#include <QRegularExpression>

KVTextField::KVTextField(QWidget *parent) : platform::View(parent), m_field(new platform::TextField(this))
{
    m_field->setDelegate(this);
    m_field->addAction(platform::ControlEvent::EditingDidBegin, [this](platform::Control *) {
        if (m_kvDelegate)
            m_kvDelegate->kv_textFieldDidBeginEditing(this);
    });
    m_field->addAction(platform::ControlEvent::EditingChanged, [this](platform::Control *) {
        if (m_kvDelegate)
            m_kvDelegate->kv_textFieldTextChange(this);
    });
}

// The field is a child widget, destroyed only after this body has run, so it must stop calling
// back first.
KVTextField::~KVTextField() { m_field->setDelegate(nullptr); }

void KVTextField::setTextFieldType(int type)
{
    m_type = type;
    if (type == TypeAmount)
        m_field->setKeyboardType(platform::KeyboardType::DecimalPad);
}

bool KVTextField::typeAccepts(int type, const QString &text)
{
    if (type != TypeAmount)
        return true;
    // Half-typed amounts have to pass: empty, "12." and ".5" match, "1.2.3" does not.
    static const QRegularExpression amount(QStringLiteral("^[0-9]*\\.?[0-9]*$"));
    return amount.match(text).hasMatch();
}

void KVTextField::setSideMargins(double left, double right)
{
    m_left = left;
    m_right = right;
    setNeedsLayout();
}

bool KVTextField::becomeFirstResponder() { return m_field->becomeFirstResponder(); }

bool KVTextField::resignFirstResponder() { return m_field->resignFirstResponder(); }

bool KVTextField::isFirstResponder() const { return m_field->isFirstResponder(); }

void KVTextField::layoutSubviews()
{
    // Margins wider than the box give a zero width, not a negative one.
    m_field->setFrame(QRectF(m_left, 0, std::max(0.0, width() - m_left - m_right), height()));
}

bool KVTextField::shouldChangeCharactersInRange(platform::TextField *field, platform::TextRange range,
                                                const QString &replacement)
{
    // Judges the whole result, not the replacement: "." inserted at 1 in "12.5" gives "1.2.5",
    // which is refused.
    QString after = field->text();
    after.replace(int(range.location), int(range.length), replacement);
    return typeAccepts(m_type, after);
}
