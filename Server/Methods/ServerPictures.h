#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace lumora {

class LumoraServer;

// The server's own pictures, drawn here at start (shapes only, no text, so no font is needed):
// the customer service's avatar, the brand logo, user and interpreter avatars, notice group
// icons and notice banners. Each is a file of the files folder under a fixed name derived from
// its key, so its address stays the same from one run to the next.
//
// Keys: "service", "brand", "avatar/<n>", "icon/system", "icon/order", "icon/activity", "icon/wallet",
// "banner/<n>" (670 × 290, the notice picture's 67:29).
class ServerPictures {
public:
    // The file name of a key's picture ("<32 hex digits>.png").
    static QString fileName(const QString &key);
    // The picture of a key; a null image for an unknown key.
    static QImage draw(const QString &key);
    static QByteArray png(const QImage &image);
    // Draws the key's picture and stores it in the server's files folder when it is not there
    // yet; answers its file name, or an empty one when it could not be stored.
    static QString publish(LumoraServer &server, const QString &key);
};

} // namespace lumora
