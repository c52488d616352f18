// The offline recogniser (PocketSphinx with a US-English model) in a module of its own, which the
// speech layer loads the first time a voice goes to it (SphinxSpeechEngine): a launch, or a run
// that never recognises, maps neither PocketSphinx nor its model. One decoder for the process,
// made at the first recognition (the model takes a while to read); a model that cannot be read
// is not tried again for the process. One recognition at a time. Any thread.
#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QString>

#include <pocketsphinx.h>

#include <mutex>

namespace {

struct Decoder {
    std::mutex mutex;
    QString model;        // the folder the decoder was made from
    ps_decoder_t *decoder = nullptr;
    cmd_ln_t *config = nullptr;
    // Model folders that could not be read, with the reason: not read again at each recording.
    QHash<QString, QString> failed;
};

Decoder &kept()
{
    static auto *const decoder = new Decoder; // for the process: the model is read once
    return *decoder;
}

// The decoder of a model folder (its acoustic model "en-us", language model "en-us.lm.bin" and
// dictionary "cmudict-en-us.dict"); null with the reason when it cannot be made.
ps_decoder_t *readDecoder(Decoder &d, const QString &model, QString *error)
{
    const QByteArray hmm = QFileInfo(model + QStringLiteral("/en-us")).absoluteFilePath().toLocal8Bit();
    const QByteArray lm = QFileInfo(model + QStringLiteral("/en-us.lm.bin")).absoluteFilePath().toLocal8Bit();
    const QByteArray dict = QFileInfo(model + QStringLiteral("/cmudict-en-us.dict")).absoluteFilePath().toLocal8Bit();
    for (const QByteArray &path : {hmm, lm, dict}) {
        if (!QFileInfo::exists(QString::fromLocal8Bit(path))) {
            *error = QStringLiteral("the speech model lacks %1").arg(QString::fromLocal8Bit(path));
            return nullptr;
        }
    }
    if (d.decoder) {
        ps_free(d.decoder);
        d.decoder = nullptr;
    }
    // No noise estimate carried from one recording to the next: a voice is heard the same
    // whatever was heard before it. The decoder's own log would fill the terminal with the
    // model's details.
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-samprate", "16000", "-remove_noise", "no", "-logfn", "/dev/null",
                                   nullptr);
    if (!config) {
        *error = QStringLiteral("the speech model's settings were refused");
        return nullptr;
    }
    d.decoder = ps_init(config);
    cmd_ln_free_r(config); // the decoder holds its own reference
    if (!d.decoder) {
        *error = QStringLiteral("the speech model in %1 cannot be read").arg(model);
        return nullptr;
    }
    d.model = model;
    return d.decoder;
}

ps_decoder_t *decoderFor(Decoder &d, const QString &model, QString *error)
{
    if (d.decoder && d.model == model)
        return d.decoder;
    if (const auto failure = d.failed.constFind(model); failure != d.failed.cend()) {
        *error = *failure;
        return nullptr;
    }
    ps_decoder_t *decoder = readDecoder(d, model, error);
    if (!decoder)
        d.failed.insert(model, *error);
    return decoder;
}

} // namespace

// The words heard in 16 kHz mono 16-bit samples, lower case, separated by spaces ("" for none).
// False with the reason when the model cannot be read.
extern "C" Q_DECL_EXPORT bool lumora_speech_sphinx_recognize(const QString *model, const QByteArray *samples,
                                                             QString *text, QString *error)
{
    if (!model || !samples || !text || !error)
        return false;
    Decoder &d = kept();
    std::lock_guard lock(d.mutex);
    ps_decoder_t *decoder = decoderFor(d, *model, error);
    if (!decoder)
        return false;
    text->clear();
    if (ps_start_utt(decoder) < 0) {
        *error = QStringLiteral("the recogniser cannot start");
        return false;
    }
    const auto *data = reinterpret_cast<const int16 *>(samples->constData());
    const size_t count = size_t(samples->size()) / sizeof(int16);
    // The whole recording at once: its level is normalised over all of it, not guessed from the
    // first second as when listening live.
    if (count > 0 && ps_process_raw(decoder, data, count, FALSE, TRUE) < 0) {
        ps_end_utt(decoder);
        *error = QStringLiteral("the recogniser refused the audio");
        return false;
    }
    ps_end_utt(decoder);
    qint32 score = 0;
    if (const char *hypothesis = ps_get_hyp(decoder, &score))
        *text = QString::fromUtf8(hypothesis).simplified();
    return true;
}
