#pragma once

#include <QSizeF>
#include <QString>

#include <memory>

// One tile of the feedback form's picture grid: a picture, or the add tile.
class KVChargebackImageItem {
public:
    bool isDefalut = false; // the add tile
    QString filename;
    QString filepath;
    QString fileUrl;        // what the upload answered; empty until uploaded
    QSizeF imageSize;
    bool fromCamera = false; // the form wrote this file itself (and deletes it when done)
};
using KVChargebackImageItemPtr = std::shared_ptr<KVChargebackImageItem>;
