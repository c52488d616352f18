/*
 * Opens libopus once per process and fills a table of its functions. A single missing symbol makes
 * the whole table unavailable, and the outcome, good or bad, is kept, so a failed load is not
 * tried again.
 */
#include "OpusLibrary.h"

#include <platform/Diagnostics.h>

#include <QLibrary>

#include <mutex>

namespace conference {

namespace {

struct Loaded {
    QLibrary *library = nullptr; // held for the process: the functions stay in use
    OpusLibrary functions;
    bool ok = false;
    QString error;
};

Loaded load()
{
    Loaded loaded;
    // The runtime package's name (libopus.so.0).
    auto *library = new QLibrary(QStringLiteral("opus"), 0);
    loaded.library = library;
    OpusLibrary &f = loaded.functions;
    bool all = true;
    auto resolve = [&](auto &slot, const char *symbol) {
        // The cast takes the slot's own type, so the header's declarations must match libopus's
        // signatures.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library->resolve(symbol));
        if (!slot && all) {
            // Only the first failure's text is kept; later symbols are still looked up.
            all = false;
            loaded.error = library->errorString();
        }
    };
    resolve(f.encoderCreate, "opus_encoder_create");
    resolve(f.encoderCtl, "opus_encoder_ctl");
    resolve(f.encode, "opus_encode");
    resolve(f.encoderDestroy, "opus_encoder_destroy");
    resolve(f.decoderCreate, "opus_decoder_create");
    resolve(f.decode, "opus_decode");
    resolve(f.decoderDestroy, "opus_decoder_destroy");
    resolve(f.strerror, "opus_strerror");
    loaded.ok = all;
    if (!all)
        platform::reportProblem(QStringLiteral("Calls have no voice: libopus did not load: ") + loaded.error);
    return loaded;
}

Loaded &loadedOnce()
{
    static Loaded *loaded = nullptr;
    static std::once_flag once;
    // Threads arriving during the load wait here until it has finished, so none sees a half-filled
    // table.
    std::call_once(once, [] { loaded = new Loaded(load()); });
    return *loaded;
}

} // namespace

const OpusLibrary *OpusLibrary::get()
{
    Loaded &loaded = loadedOnce();
    return loaded.ok ? &loaded.functions : nullptr;
}

QString OpusLibrary::loadError() { return loadedOnce().error; }

} // namespace conference
