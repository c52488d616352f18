#pragma once

#include <QString>

// A file offered or chosen in the file picker.
class KVFilePickerDataItem {
public:
    QString filePath; // full path of the local file
    QString fileName;
    qint64 filesize = 0; // bytes
    qint64 msgTime = 0;  // seconds since 1970, when known
    bool selected = false; // the picker's own tick
};
