#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {

// Writes AAC-LC into an MPEG-4 audio file (M4A), whatever the file's extension: voice recordings
// keep the ".aac" name, and readers tell the container by its content. The file's duration is
// exactly the samples written (the encoder's priming is cut by the container's edit list).
// One writer belongs to one thread at a time.
class AacFileWriter {
public:
    AacFileWriter();
    ~AacFileWriter(); // an unclosed file is closed (its errors dropped)
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    bool open(const QString &path, int sampleRate, int channels, QString *error = nullptr);
    // Signed 16-bit interleaved samples, whole frames.
    bool write(const char *pcm, qint64 bytes, QString *error = nullptr);
    // Encodes what is held back, writes the index; the file is complete when it answers true.
    bool close(QString *error = nullptr);
    bool isOpen() const { return m_state != nullptr; }
    qint64 framesWritten() const { return m_frames; }

private:
    bool encodeHeld(bool final, QString *error);
    bool drain(QString *error);

    struct State;
    std::unique_ptr<State> m_state;
    qint64 m_frames = 0;
};

} // namespace platform
