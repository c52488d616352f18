/*
 * Gives the holder its fixed size as soon as it is constructed.
 */
#include "UIBarCustomView.h"

UIBarCustomView::UIBarCustomView(QWidget *parent) : platform::View(parent) { resize(intrinsicContentSize()); }
