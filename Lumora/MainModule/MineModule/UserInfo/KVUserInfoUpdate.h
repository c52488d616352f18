#pragma once

#include "KVAccount.h"

#include <QJsonObject>
#include <QString>

#include <functional>

class KVUdpNetwork;

// One profile change of the signed-in account saved on the server ("translate.User.User.
// setUserInfo"), shared by the nickname editor and the personal information screen. The
// request remembers the uid it was sent for: a successful reply changes the account in memory
// and its stored row only while that uid is still the signed-in one, so a late reply after a
// sign-out or another sign-in changes no account. The stored row is written as the server's
// refresh writes it (the avatar URL stored at sign-in stays until the next refresh). Main thread.
class KVUserInfoUpdate {
public:
    using Apply = std::function<void(KVAccount &account)>;
    // (the server accepted the change, the change was applied to the account it was sent for,
    // the reply's message). Main thread.
    using Completion = std::function<void(bool succeeded, bool applied, const QString &msg)>;

    // Sends the parameters with the bounded wait of the request channel given (the screen's
    // links').
    static void send(KVUdpNetwork &requests, const QJsonObject &paramer, Apply apply, Completion completion);
    // Applies the change to a copy of the current account when its uid is the one given,
    // installs the copy and writes its row; false (nothing changes) otherwise.
    static bool applyToAccount(qint32 uid, const Apply &apply);
};
