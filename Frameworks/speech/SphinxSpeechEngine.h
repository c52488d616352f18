#pragma once

#include "SpeechEngine.h"

#include <QString>

#include <memory>

namespace speech {

// Recognises English speech offline with PocketSphinx and a US-English model (Debian's
// pocketsphinx-en-us). The recogniser is a module loaded, and its model read, at the first
// recognition, on the engine's own serial queue "speech.recognition": nothing of it runs on the
// main thread, and a launch loads none of it. Without the module or the model every recording
// answers no words with code 0 (logged once), as a recording in which nothing was heard; a model
// folder that could not be read is not read again for the process.
// `done` runs on that queue.
class SphinxSpeechEngine final : public SpeechEngine {
public:
    static constexpr const char *kDefaultModel = "/usr/share/pocketsphinx/model/en-us";

    explicit SphinxSpeechEngine(QString modelFolder = QString::fromLatin1(kDefaultModel));
    // The one the app uses, on the default model.
    static std::shared_ptr<SphinxSpeechEngine> shared();

    void recognize(const QByteArray &samples, std::function<void(Recognition)> done) override;

    QString modelFolder() const { return m_model; }

private:
    QString m_model;
};

} // namespace speech
