#pragma once

#include <QColor>

#include <mutex>

// The app-wide navigation bar theme. One shared instance; the app delegate sets it at launch,
// before the first navigation controller loads its view.
//
// enableTranslucent chooses the theme with the sense the app relies on: YES selects the opaque
// theme, NO the translucent one. enableHairLine and hairLineColor are kept but neither theme
// uses them.
class KVNavigationConfig {
public:
    static KVNavigationConfig &shared();
    KVNavigationConfig();

    bool enableTranslucent() const;
    void setEnableTranslucent(bool enable);
    bool enableHairLine() const;
    void setEnableHairLine(bool enable);
    QColor hairLineColor() const;
    void setHairLineColor(const QColor &color);
    QColor tintColor() const;
    void setTintColor(const QColor &color);
    QColor barTintColor() const;
    void setBarTintColor(const QColor &color);
    QColor barBackgroundColor() const;
    void setBarBackgroundColor(const QColor &color);
    QColor textColor() const;
    void setTextColor(const QColor &color);

    // Presets that rewrite all seven fields.
    void configVantoConfig();              // the values of a new configuration
    void configWhiteUnTranslucentConfig(); // both flags NO, white bar background, grey bar tint

private:
    mutable std::mutex m_mutex;
    bool m_enableTranslucent = true;
    bool m_enableHairLine = true;
    QColor m_hairLineColor;
    QColor m_tintColor;
    QColor m_barTintColor;
    QColor m_barBackgroundColor;
    QColor m_textColor;
};
