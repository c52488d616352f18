#pragma once

#include <QString>

// One claimable item of the input's strip: a gift, traffic or coupons.
struct KVInputMenuItem {
    QString title;       // sizes the chip; not shown
    quint64 type = 0;    // 0 gift, 1 traffic, 2 coupons
    bool isSend = false;
    quint64 status = 0;  // 0 not claimed; any other value claimed
};
