#pragma once

#include <QString>

// Voice recording; here only what the store and the downloads need.
class KVVoiceRecorder {
public:
    // The audio file's duration in whole seconds (rounded); 1 when that is below 2 or the
    // file cannot be read.
    static qint32 audioDurationWithFilepath(const QString &filepath);
};
