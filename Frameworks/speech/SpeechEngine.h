#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>

namespace speech {

// What an engine heard in one recording.
struct Recognition {
    int code = 0;      // 0 for success
    QStringList words; // in order; joined they give the text
};

// Turns 16 kHz mono signed 16-bit samples into words. The recognizer holds one; a real
// recogniser would sit behind the same call.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // `done` runs once, on any thread, never inside this call; the recognizer hops it to the
    // main thread and drops it when the recognition was cancelled meanwhile.
    virtual void recognize(const QByteArray &samples, std::function<void(Recognition)> done) = 0;
    // How many words the recognizer hands over per result batch.
    virtual int wordsPerBatch() const { return 4; }
};

} // namespace speech
