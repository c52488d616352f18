#pragma once

#include <QString>

// Names shown for users in quoted messages.
class QNNameUtility {
public:
    // Both are empty stubs that answer a fixed text, whatever the ids.
    static QString selectNameShowInDiscuss(qint64 userId, qint64 disID);
    static QString selectNameShowInPerson(qint32 userId);
};
