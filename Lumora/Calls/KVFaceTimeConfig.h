#pragma once

#include <QString>

// What a granted call needs to reach its room: the call record, the media room and the media
// service's address, as the server handed them out.
class KVFaceTimeConfig {
public:
    QString recordId;
    QString roomId;
    QString service;

    bool operator==(const KVFaceTimeConfig &) const = default;
};
