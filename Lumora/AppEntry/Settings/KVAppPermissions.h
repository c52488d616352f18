#pragma once

#include <QList>
#include <QString>

namespace push {
class LocalPushEngine;
}

// What this app may use, as the system's settings show the app's page: the answers are kept
// where the app's own asks read them (the push engine for notifications, the platform's media
// authorisation for the microphone, the camera and photos, the location managers for the
// position), so a change here is what the next ask answers, as a change in the phone's settings
// is. Location reaches the location managers' delegates as a change of authorisation at once.
// Main thread.
class KVAppPermissions {
public:
    enum class Kind { Notifications, Microphone, Camera, Photos, Location };
    enum class Answer { NotAsked, Allowed, Refused, Restricted };

    explicit KVAppPermissions(push::LocalPushEngine &push);

    // In the order the page lists them.
    static QList<Kind> kinds();
    // The string-table keys of a permission's name and of an answer.
    static const char *titleKey(Kind kind);
    static const char *answerKey(Answer answer);

    Answer answer(Kind kind) const;
    // Whether the user can change it here: not when the installation or the desktop decides
    // (restricted; the desktop's own location setting refusing).
    bool isChangeable(Kind kind) const;
    // Allows or refuses; false (and nothing changes) when it is not changeable.
    bool setAllowed(Kind kind, bool allowed);
    // The page's tap on an answer: allowed becomes refused, anything else allowed (a position
    // the desktop has not been asked for yet can only be refused here: the desktop asks).
    bool toggle(Kind kind);

private:
    push::LocalPushEngine &m_push;
};
