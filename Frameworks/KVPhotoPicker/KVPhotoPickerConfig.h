#pragma once

#include <QColor>
#include <QString>

// How the picture list picks: a plain record, read when the list opens.
class KVPhotoPickerConfig {
public:
    qint64 type = 0;        // 0 pictures only
    qint64 maxNum = 9;      // at most this many pictures (0 or less: none can be picked)
    qint64 videoMaxNum = 0;
    bool photoCanEdit = false;
    bool videoCanEdit = false;
    double videoMaxDuration = 0; // seconds; 0: no limit
    double videoMinDuration = 0;
    bool isSendWithoutOperation = false; // report the choice straight away
    double clarityScale = 1.0;
    QString btnTitle;       // the confirm button's title
    QColor badgeNumColor = Qt::white;
    QColor badgeNumDisableColor = Qt::white;
    QColor btnNormalColor;
    QColor btnHighColor;
    QColor btnDisableColor;
};
