#pragma once

#include <platform/ui/View.h>

#include <QString>

namespace platform {
class ImageView;
class Label;
}

// A short tip in the middle of a view about where voice plays (earpiece or speaker): a
// picture over a line of text on a dark rounded card, removed after the given time on the
// platform clock. Main thread.
class KVVoicePlayModeRemindView : public platform::View {
    Q_OBJECT
public:
    // The picture's name in the app bundle, and the text.
    KVVoicePlayModeRemindView(const QString &image, const QString &title);

    // Shows the tip centred on the view for the duration (seconds), then removes it.
    void showWithSuperView(QWidget *superView, double duration);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::ImageView *imageView() const { return m_imageView; }

private:
    platform::ImageView *m_imageView = nullptr;
    platform::Label *m_titleLabel = nullptr;
};
