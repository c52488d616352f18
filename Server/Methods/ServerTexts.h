#pragma once

#include "LumoraServer.h"

#include <QString>

namespace lumora {

// The texts the server's replies carry for people to read, in the caller's interface language
// (the "app_localized" every request carries: "0" Chinese, "1" English, "2" Thai). The Chinese
// text is the key; a key without a translation is answered as it stands.
class ServerTexts {
public:
    enum class Language { Chinese = 0, English = 1, Thai = 2 };

    static Language languageOf(const ServerRequest &request);
    static QString text(const char *chinese, Language language);
    static QString text(const char *chinese, const ServerRequest &request) { return text(chinese, languageOf(request)); }
    // A refusal with a reply code of lumora::wire::reply and its text in the caller's language.
    static ServerReply error(const ServerRequest &request, qint64 code, const char *chinese)
    {
        return ServerReply::error(code, text(chinese, request));
    }
};

} // namespace lumora
