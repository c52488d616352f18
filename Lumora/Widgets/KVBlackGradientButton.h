#pragma once

#include "KVGradientButtonBase.h"

// The dark variant of the gradient button: a left-to-right gradient from "3C3B40" to "29282E"
// (also while pressed, when the title turns grey), a flat "E0E0E0" when disabled; its corners
// stay square. Main thread.
class KVBlackGradientButton : public KVGradientButtonBase {
    Q_OBJECT
public:
    explicit KVBlackGradientButton(QWidget *parent = nullptr);

protected:
    void configImage() override;
};
