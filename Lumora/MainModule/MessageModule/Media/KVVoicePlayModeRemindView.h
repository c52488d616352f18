#pragma once

#include <platform/Cancelable.h>
#include <platform/ui/View.h>

#include <QPointer>
#include <QString>

namespace platform {
class ImageView;
class Label;
}

// The tip at the top of a view about where voice plays (earpiece or speaker): a white bar 45 high
// with an icon, a line of text and a close mark. A view shows one tip at a time; a tap anywhere
// on it hides it early. It fades in and out over 0.35 s of the platform clock. Main thread.
class KVVoicePlayModeRemindView : public platform::View {
    Q_OBJECT
public:
    // The tag every tip carries (a view's earlier tip is found by it and removed).
    static constexpr int kTag = 201908191;
    static constexpr double kHeight = 45;
    static constexpr double kFadeSeconds = 0.35;

    // The picture's name in the app bundle, and the text.
    KVVoicePlayModeRemindView(const QString &image, const QString &title);

    // Removes the view's earlier tip, shows this one along its top for the duration (seconds),
    // then dismisses it.
    void showWithSuperView(QWidget *superView, double duration);
    // Fades out and removes the tip; nothing more when it is already going.
    void dismiss();

    QString imageText() const { return m_imageText; }
    QString titleText() const { return m_titleText; }
    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::ImageView *imageView() const { return m_statauView; }
    platform::ImageView *closeView() const { return m_closeView; }

protected:
    void layoutSubviews() override;

private:
    QString m_imageText;
    QString m_titleText;
    platform::ImageView *m_statauView = nullptr;
    platform::Label *m_titleLabel = nullptr;
    platform::ImageView *m_closeView = nullptr;
    bool m_dismissing = false;
    platform::Cancelable m_fade;
    platform::Cancelable m_timer;
};
