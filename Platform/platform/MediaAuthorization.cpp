/*
 * Holds one process-wide status for each media kind and simulates the question put to the user.
 * The public calls go through configured(), which on first use fills the state from the stored
 * answers and then from LUMORA_PERMISSIONS, and they read or change it under one mutex. A request
 * picks its answer at once but delivers it in a main-queue block, which settles the status, stores
 * the answer and then runs the handler.
 */
#include "MediaAuthorization.h"

#include "DispatchQueue.h"
#include "UserDefaults.h"

#include <QStringList>

#include <mutex>
#include <optional>

namespace platform {

namespace {
// The status is what callers see, while grantsWhenAsked matters only as long as that status is
// NotDetermined.
struct Permission {
    AuthorizationStatus status = AuthorizationStatus::NotDetermined;
    bool grantsWhenAsked = true;
    int asked = 0;
};

struct State {
    std::mutex mutex;
    Permission video;
    Permission audio;
    Permission photos;
    // Call with the mutex held, and use the reference only while it stays held. Whatever is
    // neither Video nor Audio gets the photos entry.
    Permission &of(MediaType type)
    {
        switch (type) {
        case MediaType::Video: return video;
        case MediaType::Audio: return audio;
        case MediaType::Photos: break;
        }
        return photos;
    }
};

// Gives the bare state without loading settings; code that may run first must go through
// configured() instead.
State &state()
{
    static State s;
    return s;
}

// Where a person's answer for a kind is kept across runs, as the phone's settings keep it.
QString storedAnswerKey(MediaType type)
{
    switch (type) {
    case MediaType::Video: return QStringLiteral("LumoraCameraAuthorized");
    case MediaType::Audio: return QStringLiteral("LumoraMicrophoneAuthorized");
    case MediaType::Photos: break;
    }
    return QStringLiteral("LumoraPhotosAuthorized");
}

// Allowed or refused is kept; not asked removes what was kept; restricted is the installation's
// (or a test's) and leaves the person's answer as it was.
void keepAnswer(MediaType type, AuthorizationStatus status)
{
    UserDefaults &defaults = UserDefaults::standard();
    switch (status) {
    case AuthorizationStatus::Authorized:
    case AuthorizationStatus::Denied:
        // Kept as a boolean, true for authorized and false for denied, which applySettings turns
        // back into a status.
        defaults.setValue(storedAnswerKey(type), status == AuthorizationStatus::Authorized);
        break;
    case AuthorizationStatus::NotDetermined:
        defaults.remove(storedAnswerKey(type));
        break;
    case AuthorizationStatus::Restricted:
        return;
    }
    defaults.synchronize();
}

// Matches without regard to case, so "DENIED" gives Denied. An empty or unknown name gives
// nullopt, and the caller then leaves the status as it is.
std::optional<AuthorizationStatus> statusNamed(const QString &name)
{
    for (auto s : {AuthorizationStatus::NotDetermined, AuthorizationStatus::Restricted, AuthorizationStatus::Denied,
                   AuthorizationStatus::Authorized}) {
        if (name.compare(authorizationStatusName(s), Qt::CaseInsensitive) == 0)
            return s;
    }
    return std::nullopt;
}

// The values LUMORA_PERMISSIONS gives; where it names no state, the answer kept from an earlier
// run (when `kept`), else not asked.
void applySettings(State &s, bool kept = true)
{
    // Starting from fresh entries also sets the asked counts to 0 and grantsWhenAsked back to
    // true, on a reload as well as on a reset.
    s.video = Permission{};
    s.audio = Permission{};
    s.photos = Permission{};
    for (MediaType type : {MediaType::Video, MediaType::Audio, MediaType::Photos}) {
        if (!kept) {
            UserDefaults::standard().remove(storedAnswerKey(type));
            continue;
        }
        const QVariant answer = UserDefaults::standard().value(storedAnswerKey(type));
        // An invalid variant means that no answer is kept, which differs from a kept false: the
        // first leaves NotDetermined, the second gives Denied.
        if (answer.isValid())
            s.of(type).status = answer.toBool() ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
    }
    // Read after the kept answers so that a state named here wins over them. With
    // "camera=denied,photos=:refuse" the camera becomes denied, while photos keeps its status and
    // will refuse when asked.
    const QString env = QString::fromLatin1(qgetenv("LUMORA_PERMISSIONS"));
    for (const QString &entry : env.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList kv = entry.trimmed().split(QLatin1Char('='));
        // An entry without exactly one "=" is skipped and the others still apply.
        if (kv.size() != 2)
            continue;
        const QString key = kv[0].trimmed().toLower();
        Permission *p = key == QLatin1String("camera")       ? &s.video
                        : key == QLatin1String("microphone") ? &s.audio
                        : key == QLatin1String("photos")     ? &s.photos
                                                             : nullptr;
        if (!p)
            continue;
        const QStringList parts = kv[1].trimmed().split(QLatin1Char(':'));
        // value() yields an empty string for a part that isn't there, so "camera=authorized"
        // without an answer leaves grantsWhenAsked alone.
        if (auto st = statusNamed(parts.value(0).trimmed()))
            p->status = *st;
        const QString answer = parts.value(1).trimmed().toLower();
        if (answer == QLatin1String("refuse"))
            p->grantsWhenAsked = false;
        else if (answer == QLatin1String("grant"))
            p->grantsWhenAsked = true;
    }
}

std::once_flag g_settingsRead;
State &configured()
{
    State &s = state();
    // Runs once even when several threads arrive together; the others wait until the settings are
    // in place. The mutex is taken inside, so callers must not hold it when they call
    // configured().
    std::call_once(g_settingsRead, [&s] {
        std::lock_guard lock(s.mutex);
        applySettings(s);
    });
    return s;
}
} // namespace

QString authorizationStatusName(AuthorizationStatus status)
{
    switch (status) {
    case AuthorizationStatus::NotDetermined: return QStringLiteral("notDetermined");
    case AuthorizationStatus::Restricted: return QStringLiteral("restricted");
    case AuthorizationStatus::Denied: return QStringLiteral("denied");
    case AuthorizationStatus::Authorized: return QStringLiteral("authorized");
    }
    return QString();
}

AuthorizationStatus MediaAuthorization::authorizationStatusForMediaType(MediaType type)
{
    State &s = configured();
    std::lock_guard lock(s.mutex);
    return s.of(type).status;
}

void MediaAuthorization::requestAccessForMediaType(MediaType type, std::function<void(bool granted)> handler)
{
    State &s = configured();
    bool granted = false;
    {
        std::lock_guard lock(s.mutex);
        Permission &p = s.of(type);
        // Only an undecided status counts as asking. Two requests made before the first answer
        // arrives both count, so timesAsked then gives 2.
        if (p.status == AuthorizationStatus::NotDetermined) {
            ++p.asked;
            granted = p.grantsWhenAsked;
        } else {
            granted = p.status == AuthorizationStatus::Authorized;
        }
    }
    // The user's answer arrives later; the state changes as the answer is given.
    mainQueue().async([type, granted, handler = std::move(handler)] {
        // The plain state() is enough, because configured() ran before this block was queued.
        State &s = state();
        bool answered = false;
        {
            std::lock_guard lock(s.mutex);
            Permission &p = s.of(type);
            // Checked again because another request or setAuthorizationStatus may have settled the
            // status since the block was queued. In that case neither the status nor the stored
            // answer is touched.
            if (p.status == AuthorizationStatus::NotDetermined) {
                p.status = granted ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
                answered = true;
            }
        }
        if (answered)
            keepAnswer(type, granted ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied);
        // Called with the mutex released, so the handler may call back into MediaAuthorization
        // without deadlock.
        if (handler)
            handler(granted);
    });
}

void MediaAuthorization::setAuthorizationStatus(MediaType type, AuthorizationStatus status)
{
    State &s = configured();
    {
        std::lock_guard lock(s.mutex);
        s.of(type).status = status;
    }
    // Done after the lock's scope ends, so the mutex isn't held while the defaults are written.
    keepAnswer(type, status);
}

void MediaAuthorization::setGrantsWhenAsked(MediaType type, bool grants)
{
    State &s = configured();
    std::lock_guard lock(s.mutex);
    s.of(type).grantsWhenAsked = grants;
}

int MediaAuthorization::timesAsked(MediaType type)
{
    State &s = configured();
    std::lock_guard lock(s.mutex);
    return s.of(type).asked;
}

void MediaAuthorization::reset()
{
    State &s = configured();
    std::lock_guard lock(s.mutex);
    // False drops the kept answers before the environment is read, leaving LUMORA_PERMISSIONS and
    // the defaults to decide.
    applySettings(s, false);
}

void MediaAuthorization::reload()
{
    State &s = configured();
    std::lock_guard lock(s.mutex);
    applySettings(s);
}

} // namespace platform
