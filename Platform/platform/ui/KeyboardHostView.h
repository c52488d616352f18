#pragma once

#include <platform/PlatformExport.h>

#include "TextInput.h"
#include "View.h"

#include <QImage>
#include <QPointer>

#include <functional>

namespace platform PLATFORM_EXPORT {

// The stand-in soft keyboard on screen: the first responder's accessory view on top and, under
// it, the keys of its keyboard type drawn as the phone draws them. Touches on it go nowhere
// else; the keys themselves do not type (the machine's keyboard does).
class KeyboardHostView : public View {
    Q_OBJECT
public:
    explicit KeyboardHostView(QWidget *parent = nullptr);

    KeyboardType keyboardType() const { return m_type; }
    void setKeyboardType(KeyboardType type);
    ReturnKeyType returnKeyType() const { return m_returnKey; }
    void setReturnKeyType(ReturnKeyType type);

    // Shown on top, at its own height and the keyboard's width; not owned.
    QWidget *accessoryView() const { return m_accessory; }
    void setAccessoryView(QWidget *view);
    double accessoryHeight() const { return heightOfAccessory(m_accessory); }
    // An accessory view stands at its own height, or at the height it asks for when it has none.
    static double heightOfAccessory(const QWidget *view);

    // The language the keys are labelled in, as a language tag: the answer of the source the
    // app installs (it shows its own language), else the device's preferred language. Chinese
    // tags give Chinese labels, every other language English ones. Main thread; the source is
    // asked on it, each time the keys are drawn.
    using LanguageSource = std::function<QString()>;
    static void setLanguageSource(LanguageSource source);
    static QString language();

    // The titles of the return key and of the space bar in that language.
    static QString returnKeyTitle(ReturnKeyType type);
    static QString spaceTitle();

    // How many times the keys were drawn: they are drawn once into a picture and again only
    // when their size, type, return key, language or background changed; a repaint copies the
    // picture.
    int keyDrawings() const { return m_keyDrawings; }

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void paintLetters(class QPainter &p, const QRectF &area);
    void paintPad(class QPainter &p, const QRectF &area);

    KeyboardType m_type = KeyboardType::Default;
    ReturnKeyType m_returnKey = ReturnKeyType::Default;
    QPointer<QWidget> m_accessory;
    // The keys as last drawn, and what they were drawn for.
    struct KeysLook {
        QSize size;
        qreal scale = 0;
        KeyboardType type = KeyboardType::Default;
        ReturnKeyType returnKey = ReturnKeyType::Default;
        QString language;
        QColor background;
        bool operator==(const KeysLook &) const = default;
    };
    QImage m_keys;
    KeysLook m_keysLook;
    int m_keyDrawings = 0;
};

} // namespace platform
