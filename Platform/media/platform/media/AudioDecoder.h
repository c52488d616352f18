#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A whole sound file decoded to signed 16-bit interleaved PCM at the file's own rate (at most two
// channels). Any thread; nothing is shared between calls.
struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    QByteArray pcm;
};

// From a file (path non-empty) or from bytes held in memory (path empty). False with the reason
// when the content is not sound that can be decoded; a file whose later part is damaged fails
// too (the whole is decoded before playing).
bool decodeAudio(const QString &path, const QByteArray &bytes, DecodedAudio *out, QString *error);

} // namespace platform
