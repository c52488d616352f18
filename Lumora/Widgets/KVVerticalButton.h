#pragma once

#include <platform/ui/Button.h>

// A button with its picture at the top, centred, and its title across the full width 5 points
// above the bottom edge, centred. Main thread.
class KVVerticalButton : public platform::Button {
    Q_OBJECT
public:
    explicit KVVerticalButton(QWidget *parent = nullptr);

protected:
    void layoutSubviews() override;
};
