/*
 * Small helpers around a request's answer: choosing a text encoding and decoding bytes with it,
 * checking resume data, hashing a string and deriving a file name from a URL.
 */
#include "KVNetworkUtils.h"

#include "KVBaseRequest.h"
#include "KVResumeRecord.h"

#include "KVFileManagerHelper.h"
#include "KVHash.h"

#include <QStringDecoder>
#include <QUrl>

QString KVNetworkUtils::md5StringFromString(const QString &string)
{
    return kv_hash(string);
}

QByteArray KVNetworkUtils::stringEncodingWithRequest(const KVBaseRequest &request)
{
    const QByteArray name = request.response().textEncodingName;
    if (!name.isEmpty()) {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return name;
    }
    return QByteArrayLiteral("UTF-8");
}

bool KVNetworkUtils::validateResumeData(const QByteArray &data)
{
    return KVResumeRecord::fromData(data, nullptr);
}

// The path is split while still percent-encoded, so an escaped slash cannot act as a separator:
// "/x/a%2Fb" gives the segment "a%2Fb", which decodes to "a/b".
QString KVNetworkUtils::fileNameFromURLString(const QString &urlString)
{
    const QUrl url(urlString);
    if (!url.isValid())
        return {};
    const QString path = url.path(QUrl::FullyEncoded);
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QUrl::fromPercentEncoding(segment.toUtf8());
    return KVFileManagerHelper::safeFileName(name) == name && !name.contains(QChar(0)) ? name : QString();
}

QString KVNetworkUtils::decodeString(const QByteArray &data, const QByteArray &encodingName)
{
    // An empty or unknown name makes an invalid decoder, which UTF-8 then replaces.
    QStringDecoder decoder(encodingName.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(data);
}
