/*
 * Gives three differently kept permission states one set of answers and one way to change them.
 * Notifications go through the push engine, the position combines the app's own refusal with the
 * desktop's status, and the microphone, camera and photos go through the platform's media
 * authorisation. No answer is cached: each query reads the source again. A change passes from
 * toggle to setAllowed, which asks isChangeable before it writes.
 */
#include "KVAppPermissions.h"

#include <LocalPushEngine.h>
#include <LocationManager.h>

#include <platform/MediaAuthorization.h>

namespace {

// Photos is what remains after the two named cases, so notifications and location would come out
// as photos too. Callers handle those two kinds in their own switch first.
platform::MediaType mediaTypeOf(KVAppPermissions::Kind kind)
{
    switch (kind) {
    case KVAppPermissions::Kind::Microphone: return platform::MediaType::Audio;
    case KVAppPermissions::Kind::Camera: return platform::MediaType::Video;
    default: break;
    }
    return platform::MediaType::Photos;
}

KVAppPermissions::Answer answerOf(platform::AuthorizationStatus status)
{
    switch (status) {
    case platform::AuthorizationStatus::NotDetermined: return KVAppPermissions::Answer::NotAsked;
    case platform::AuthorizationStatus::Restricted: return KVAppPermissions::Answer::Restricted;
    case platform::AuthorizationStatus::Denied: return KVAppPermissions::Answer::Refused;
    case platform::AuthorizationStatus::Authorized: break;
    }
    return KVAppPermissions::Answer::Allowed;
}

// The desktop's own answer for the position, under the app's.
maps::AuthorizationStatus desktopLocationStatus() { return maps::sharedLocationSource()->authorizationStatus(); }

} // namespace

// Keeps a reference, so the engine has to outlive this object and every copy of it; copies act on
// the same engine.
KVAppPermissions::KVAppPermissions(push::LocalPushEngine &push) : m_push(push) {}

QList<KVAppPermissions::Kind> KVAppPermissions::kinds()
{
    return {Kind::Notifications, Kind::Microphone, Kind::Camera, Kind::Photos, Kind::Location};
}

const char *KVAppPermissions::titleKey(Kind kind)
{
    switch (kind) {
    case Kind::Notifications: return "通知";
    case Kind::Microphone: return "麦克风";
    case Kind::Camera: return "相机";
    case Kind::Photos: return "照片";
    case Kind::Location: break;
    }
    return "位置";
}

// The keys are the Chinese texts themselves, encoded as in the source, and still have to be looked
// up by the caller.
const char *KVAppPermissions::answerKey(Answer answer)
{
    switch (answer) {
    case Answer::NotAsked: return "未询问";
    case Answer::Allowed: return "已允许";
    case Answer::Refused: return "已拒绝";
    case Answer::Restricted: break;
    }
    return "受限制";
}

KVAppPermissions::Answer KVAppPermissions::answer(Kind kind) const
{
    switch (kind) {
    case Kind::Notifications:
        switch (m_push.authorizationStatus()) {
        case push::LocalPushEngine::Authorization::NotDetermined: return Answer::NotAsked;
        case push::LocalPushEngine::Authorization::Denied: return Answer::Refused;
        case push::LocalPushEngine::Authorization::Authorized: return Answer::Allowed;
        }
        return Answer::NotAsked;
    case Kind::Location:
        // The app's own refusal is looked at first and hides the desktop's status, so a position
        // the desktop allows still reads as refused while the app's switch is set.
        if (maps::locationRefusedInSettings())
            return Answer::Refused;
        switch (desktopLocationStatus()) {
        case maps::AuthorizationStatus::NotDetermined: return Answer::NotAsked;
        case maps::AuthorizationStatus::Restricted: return Answer::Restricted;
        case maps::AuthorizationStatus::Denied: return Answer::Refused;
        case maps::AuthorizationStatus::AuthorizedAlways:
        case maps::AuthorizationStatus::AuthorizedWhenInUse: return Answer::Allowed;
        }
        return Answer::NotAsked;
    default:
        return answerOf(platform::MediaAuthorization::authorizationStatusForMediaType(mediaTypeOf(kind)));
    }
}

bool KVAppPermissions::isChangeable(Kind kind) const
{
    switch (kind) {
    case Kind::Notifications:
        return !m_push.authorizationDecidedByInstallation();
    case Kind::Location:
        // The app can refuse what the desktop gives; what the desktop refuses is changed in the
        // desktop's own location setting.
        if (maps::locationRefusedInSettings())
            return true;
        // A desktop that has not been asked yet counts as changeable, which lets the user refuse
        // in the app beforehand.
        return desktopLocationStatus() != maps::AuthorizationStatus::Restricted
               && desktopLocationStatus() != maps::AuthorizationStatus::Denied;
    default:
        return answer(kind) != Answer::Restricted;
    }
}

bool KVAppPermissions::setAllowed(Kind kind, bool allowed)
{
    // Checked before any write, so a false result means that none of the three sources was
    // touched.
    if (!isChangeable(kind))
        return false;
    switch (kind) {
    case Kind::Notifications:
        m_push.setAuthorizationStatus(allowed ? push::LocalPushEngine::Authorization::Authorized
                                              : push::LocalPushEngine::Authorization::Denied);
        break;
    case Kind::Location:
        // Allowing just lifts the app's refusal and grants nothing by itself: the next answer is
        // whatever the desktop's status says.
        maps::setLocationRefusedInSettings(!allowed);
        break;
    default:
        platform::MediaAuthorization::setAuthorizationStatus(
            mediaTypeOf(kind), allowed ? platform::AuthorizationStatus::Authorized : platform::AuthorizationStatus::Denied);
        break;
    }
    return true;
}

bool KVAppPermissions::toggle(Kind kind)
{
    const Answer now = answer(kind);
    // An unasked position is refused by a tap, because lifting a refusal that is not set would
    // change nothing. A second tap finds it refused, lifts that, and the answer is unasked again
    // if the desktop still has not decided. An unasked microphone, by contrast, goes straight to
    // allowed.
    const bool allow = now != Answer::Allowed && !(kind == Kind::Location && now == Answer::NotAsked);
    return setAllowed(kind, allow);
}
