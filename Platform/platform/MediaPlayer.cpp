/*
 * Chooses which player is made and runs the periodic time observers shared by the implementations.
 * An installed factory comes first; otherwise the player comes from a function looked up in the
 * media module. Each observer is a repeating main-queue task whose handle is kept under its token
 * until it is removed or the player is destroyed.
 */
#include "MediaPlayer.h"

#include "DispatchQueue.h"
#include "PlatformModules.h"

#include <mutex>

namespace platform {

namespace {
struct MediaPlayerFactory {
    std::mutex mutex;
    MediaPlayer::Factory factory;
};

MediaPlayerFactory &mediaPlayerFactory()
{
    // Never deleted, so it stays usable while other static objects are being destroyed.
    static auto *const holder = new MediaPlayerFactory;
    return *holder;
}

using MakePlayer = MediaPlayer *(*)(QString *error);
} // namespace

std::unique_ptr<MediaPlayer> MediaPlayer::make(QString *error)
{
    Factory factory;
    {
        MediaPlayerFactory &holder = mediaPlayerFactory();
        std::lock_guard lock(holder.mutex);
        // Copied so that the factory runs without the lock and may itself call setFactory.
        factory = holder.factory;
    }
    if (factory)
        return factory();
    // Looked up on the first call that finds no factory; the result, null included, is kept for
    // the rest of the run.
    static const auto makePlayer = reinterpret_cast<MakePlayer>(
        moduleFunction(QStringLiteral("PlatformMedia"), "lumora_media_makePlayer", QStringLiteral("no video can be played")));
    if (!makePlayer) {
        if (error)
            *error = QStringLiteral("the media library could not be loaded");
        return nullptr;
    }
    return std::unique_ptr<MediaPlayer>(makePlayer(error));
}

void MediaPlayer::setFactory(Factory factory)
{
    MediaPlayerFactory &holder = mediaPlayerFactory();
    std::lock_guard lock(holder.mutex);
    holder.factory = std::move(factory);
}

MediaPlayer::~MediaPlayer()
{
    for (auto &[token, handle] : m_observers)
        handle.cancel();
}

int MediaPlayer::addPeriodicTimeObserver(double interval, std::function<void(double seconds)> observer)
{
    // Tokens count up from 1 and aren't reused after removal.
    const int token = m_nextObserver++;
    // The handle is cancelled when the player goes, so the task never sees a dead player.
    m_observers[token] = mainQueue().every(interval, [this, observer = std::move(observer)] { observer(currentTime()); });
    return token;
}

void MediaPlayer::removeTimeObserver(int token)
{
    auto it = m_observers.find(token);
    // An unknown or already removed token is ignored.
    if (it == m_observers.end())
        return;
    it->second.cancel();
    m_observers.erase(it);
}

} // namespace platform
