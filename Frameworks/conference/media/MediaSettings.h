#pragma once

#include "JitterBuffer.h"

namespace conference {

// The media engine's settings (the framework's settings fill them).
struct MediaSettings {
    JitterSettings jitter;
    int opusBitrate = 32000;       // bits per second of voice
    int expectedLossPercent = 10;  // how much redundancy Opus adds for the next packet's loss
    int videoFps = 15;
    int jpegQuality = 60;
    int maxPayload = 1100;         // bytes per payload handed to the link
    bool sendAudio = true;         // a call's voice is sent unless muted
    bool sendVideo = false;
};

} // namespace conference
