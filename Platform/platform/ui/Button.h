#pragma once

#include <platform/PlatformExport.h>

#include "Control.h"
#include "Geometry.h"

#include <QHash>
#include <QImage>

#include <functional>

namespace platform PLATFORM_EXPORT {

class ImageView;
class Label;

// A button with a title and a picture per state. States without a value of their own show the
// normal state's. A system button draws its title in the tint colour and dims it while
// pressed; a custom button shows exactly what it is given.
class Button : public Control {
    Q_OBJECT
public:
    enum class Type { Custom, System };
    enum class HorizontalAlignment { Center, Left, Right };

    explicit Button(Type type = Type::Custom, QWidget *parent = nullptr);
    ~Button() override;

    Type buttonType() const { return m_type; }

    void setTitle(const QString &title, ControlState state = ControlState::Normal);
    void setTitleColor(const QColor &color, ControlState state = ControlState::Normal);
    void setImage(const QImage &image, ControlState state = ControlState::Normal);
    void setBackgroundImage(const QImage &image, ControlState state = ControlState::Normal);
    // A background made only when first needed (the state first shown, or asked for): a picture
    // of a state the user may never bring about (pressed) then costs no memory until then.
    void setBackgroundImageOnFirstUse(std::function<QImage()> make, ControlState state);
    // What was set for exactly that state.
    QString titleForState(ControlState state) const;
    QColor titleColorForState(ControlState state) const;
    QImage imageForState(ControlState state) const;
    QImage backgroundImageForState(ControlState state) const;

    // What the button shows in its present state.
    QString currentTitle() const;
    QColor currentTitleColor() const;
    QImage currentImage() const;

    Label *titleLabel() const { return m_titleLabel; }
    ImageView *imageView() const { return m_imageView; }

    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(const EdgeInsets &insets);
    EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(const EdgeInsets &insets);
    EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(const EdgeInsets &insets);
    HorizontalAlignment contentHorizontalAlignment() const { return m_alignment; }
    void setContentHorizontalAlignment(HorizontalAlignment alignment);

    QColor tintColor() const;
    void setTintColor(const QColor &color);

    QSizeF sizeThatFits(const QSizeF &size) const override;
    QSize sizeHint() const override;

protected:
    void layoutSubviews() override;
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The state whose value shows now, given which states have one.
    template<typename IsSet>
    unsigned shownState(IsSet isSet) const;
    template<typename T>
    T lookup(const QHash<unsigned, T> &map) const;
    QImage background(unsigned state) const;
    QImage currentBackground() const;
    void refresh();

    Type m_type;
    QHash<unsigned, QString> m_titles;
    QHash<unsigned, QColor> m_titleColors;
    QHash<unsigned, QImage> m_images;
    mutable QHash<unsigned, QImage> m_backgrounds;
    mutable QHash<unsigned, std::function<QImage()>> m_backgroundMakers; // not made yet
    Label *m_titleLabel;
    ImageView *m_imageView;
    EdgeInsets m_contentInsets;
    EdgeInsets m_titleInsets;
    EdgeInsets m_imageInsets;
    HorizontalAlignment m_alignment = HorizontalAlignment::Center;
    QColor m_tint;
};

} // namespace platform
