#include "KVAudioPlayer.h"

#include <platform/Cancelable.h>
#include <platform/DispatchQueue.h>

#include <QFileInfo>

namespace {

struct PlayerState {
    QList<KVAudioItemPtr> queue;
    KVAudioItemPtr current;
    KVAudioPlayer::Callback callback;
    platform::Cancelable end;
};

PlayerState &state()
{
    static PlayerState s; // main thread only
    return s;
}

void playNext()
{
    PlayerState &s = state();
    while (!s.queue.isEmpty()) {
        const KVAudioItemPtr item = s.queue.takeFirst();
        const KVAudioPlayer::Callback callback = s.callback;
        if (!item || item->filepath.isEmpty() || !QFileInfo(item->filepath).isFile()) {
            if (callback)
                callback(s.queue.isEmpty(), KVAudioPlayer::Failed, item);
            continue;
        }
        s.current = item;
        const double seconds = item->duration > 0 ? item->duration : 1.0;
        s.end = platform::mainQueue().after(seconds, [item] {
            PlayerState &st = state();
            if (st.current != item)
                return;
            st.current.reset();
            const KVAudioPlayer::Callback cb = st.callback;
            if (cb)
                cb(st.queue.isEmpty(), KVAudioPlayer::PlayedToEnd, item);
            if (state().current == nullptr)
                playNext();
        });
        if (callback)
            callback(s.queue.isEmpty(), KVAudioPlayer::Started, item);
        return;
    }
}

} // namespace

void KVAudioPlayer::playAudioWithAudio(const KVAudioItemPtr &audio, Callback callbackHandle)
{
    playAudiosWithList({audio}, std::move(callbackHandle));
}

void KVAudioPlayer::playAudiosWithList(const QList<KVAudioItemPtr> &list, Callback callbackHandle)
{
    stopAudio();
    PlayerState &s = state();
    s.queue = list;
    s.callback = std::move(callbackHandle);
    playNext();
}

void KVAudioPlayer::stopAudio()
{
    PlayerState &s = state();
    s.queue.clear();
    s.end.cancel();
    const KVAudioItemPtr current = std::exchange(s.current, nullptr);
    const Callback callback = std::exchange(s.callback, nullptr);
    if (current && callback)
        callback(true, Stopped, current);
}

QString KVAudioPlayer::audioPlayerCurrentID()
{
    const KVAudioItemPtr &current = state().current;
    return current ? current->guid : QString();
}

void KVAudioPlayer::setAudioPlayerCurrentID(const QString &guid)
{
    PlayerState &s = state();
    s.end.cancel();
    s.queue.clear();
    s.callback = nullptr;
    s.current.reset();
    if (!guid.isEmpty()) {
        s.current = std::make_shared<KVAudioItem>();
        s.current->guid = guid;
    }
}
