#pragma once

#include <QString>

#include <optional>

namespace lumora {

class LumoraServer;

// Pictures that a user refers to by address (avatars, feedback pictures): they must be files
// this server holds, sent by that user through the upload channel or drawn by the server, and
// readable as pictures.
class UploadedPictures {
public:
    // The stored file's name, or none when the address fails any of the checks above.
    static std::optional<QString> pictureOf(const LumoraServer &server, const QString &url, qint64 uid);
};

} // namespace lumora
