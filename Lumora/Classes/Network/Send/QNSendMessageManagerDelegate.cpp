#include "QNSendMessageManagerDelegate.h"

// Out of line so the vtable has one home.
QNSendMessageManagerDelegate::~QNSendMessageManagerDelegate() = default;
