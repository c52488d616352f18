#pragma once

#include <QColor>

// How the file picker picks: a plain record the caller fills; the picker takes it whole (a
// colour left unset stays unset). Read when its view loads.
class KVFilePickerConfig {
public:
    qint32 maxCount = 0;    // at most this many files may be ticked
    QColor btnNormalColor;  // the send button's backgrounds
    QColor btnHighColor;
    QColor btnDisableColor;
    QColor displayTintColor; // kept, not read by the picker
};
