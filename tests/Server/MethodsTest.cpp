/*
 * Gives tests a signed-in user, a picture stored on the server and blocking HTTP requests. The
 * user's uid can be passed on as the picture's, and the URL returned for that picture can be
 * fetched with the GET helper. Failures are recorded with EXPECT, so a test carries on and must
 * cope with empty results.
 */
#include "MethodsTest.h"

#include <ServerPictures.h>
#include <TestSupport.h>

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>

lumora::UserService::User MethodsTest::signInNewUser(const QString &phone)
{
    const auto user = methods.users().createUser(phone, QStringLiteral("CN"), lumora::ServerTexts::Language::Chinese);
    EXPECT_TRUE(user.has_value());
    // EXPECT does not leave the function, so this keeps the empty optional from being dereferenced
    // below.
    if (!user)
        return {};
    client.signInAs(server.server(), user->uid);
    return *user;
}

QString MethodsTest::uploadPicture(qint64 uid, const QString &seed)
{
    // The name depends on both seed and uid: seed "a" for uid 7 hashes "a7". Repeating the pair
    // repeats the name, while the image is drawn from the same key whatever the seed.
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(seed.toUtf8() + QByteArray::number(uid), QCryptographicHash::Md5).toHex())
        + QStringLiteral(".png");
    const QByteArray png = lumora::ServerPictures::png(lumora::ServerPictures::draw(QStringLiteral("avatar/3")));
    EXPECT_TRUE(server->addServerFile(name, png, uid));
    return server->fileUrl(name);
}

MethodsTest::HttpAnswer MethodsTest::httpGet(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    EXPECT_TRUE(testsupport::waitUntil([reply] { return reply->isFinished(); })) << qPrintable(url);
    // Copies everything out before returning, since the local manager owns the reply. Without an
    // HTTP response the status is 0.
    HttpAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Content-Type"),
                      reply->readAll(), reply->rawHeader("Content-Disposition")};
    reply->deleteLater();
    return answer;
}

MethodsTest::HttpAnswer MethodsTest::httpPost(const QString &url, const QByteArray &body, const QByteArray &contentType)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = manager.post(request, body);
    EXPECT_TRUE(testsupport::waitUntil([reply] { return reply->isFinished(); })) << qPrintable(url);
    HttpAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Content-Type"),
                      reply->readAll(), reply->rawHeader("Content-Disposition")};
    reply->deleteLater();
    return answer;
}
