#pragma once

#include <QColor>

// How the file picker picks: a plain record, read when its view loads.
class KVFilePickerConfig {
public:
    qint32 maxCount = 9;   // at most this many files may be ticked
    QColor btnNormalColor;  // the send button's colours
    QColor btnHighColor;
    QColor btnDisableColor;
    QColor displayTintColor; // kept, not read by the picker
};
