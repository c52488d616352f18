#include "KVVerticalButton.h"

#include "QNCenterMixButton.h"

KVVerticalButton::KVVerticalButton(QWidget *parent) : Button(Type::Custom, parent) {}

void KVVerticalButton::layoutSubviews()
{
    Button::layoutSubviews();
    QNCenterMixButton::layoutImageOverTitle(this, 5);
}
