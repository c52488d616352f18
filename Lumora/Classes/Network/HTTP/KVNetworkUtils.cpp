#include "KVNetworkUtils.h"

#include "KVBaseRequest.h"
#include "KVResumeRecord.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QUrl>

QString KVNetworkUtils::md5StringFromString(const QString &string)
{
    QString text = string;
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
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

QString KVNetworkUtils::safeFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return {};
    return name;
}

QString KVNetworkUtils::fileNameFromURLString(const QString &urlString)
{
    const QUrl url(urlString);
    if (!url.isValid())
        return {};
    const QString path = url.path(QUrl::FullyEncoded);
    const QString piece = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return safeFileName(QUrl::fromPercentEncoding(piece.toUtf8()));
}

QString KVNetworkUtils::decodeString(const QByteArray &data, const QByteArray &encodingName)
{
    QStringDecoder decoder(encodingName.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(data);
}
