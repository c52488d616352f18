#pragma once

#include <QString>

struct OpusEncoder;
struct OpusDecoder;

namespace conference {

// libopus, opened the first time a call needs it rather than linked: a program that never calls
// maps none of it. The functions the engine uses, resolved once for the process and kept (the
// library is never closed). Any thread.
struct OpusLibrary {
    OpusEncoder *(*encoderCreate)(int rate, int channels, int application, int *error) = nullptr;
    int (*encoderCtl)(OpusEncoder *encoder, int request, ...) = nullptr;
    int (*encode)(OpusEncoder *encoder, const short *pcm, int frameSize, unsigned char *data, int maxBytes) = nullptr;
    void (*encoderDestroy)(OpusEncoder *encoder) = nullptr;
    OpusDecoder *(*decoderCreate)(int rate, int channels, int *error) = nullptr;
    int (*decode)(OpusDecoder *decoder, const unsigned char *data, int length, short *pcm, int frameSize, int fec) = nullptr;
    void (*decoderDestroy)(OpusDecoder *decoder) = nullptr;
    const char *(*strerror)(int error) = nullptr;

    // The library, loaded on the first call; null when it cannot be (the reason is reported once
    // through platform::reportProblem and kept in loadError()).
    static const OpusLibrary *get();
    static QString loadError();
};

} // namespace conference
