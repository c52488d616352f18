#include "KVAudioPlayer.h"

namespace {
QString &currentID()
{
    static QString id; // main thread
    return id;
}
} // namespace

void KVAudioPlayer::stopAudio() { currentID().clear(); }

QString KVAudioPlayer::audioPlayerCurrentID() { return currentID(); }

void KVAudioPlayer::setAudioPlayerCurrentID(const QString &guid) { currentID() = guid; }
