#pragma once

#include <QByteArray>
#include <QString>

class KVBaseRequest;

class KVNetworkUtils {
public:
    // MD5 of the string's UTF-8 bytes (up to its first NUL), as 32 lower-case hex digits.
    static QString md5StringFromString(const QString &string);
    // The text encoding named by the response's charset when Qt knows it, else UTF-8.
    static QByteArray stringEncodingWithRequest(const KVBaseRequest &request);
    // Whether the data is a readable resume record.
    static bool validateResumeData(const QByteArray &data);

    // The file name that a URL names: the last segment of its path, percent-decoded, when it is
    // a plain name by the safe-name rule; "", "." and ".." and a segment that decodes to several
    // components (such as "a%2F..%2F..%2Fb") give an empty string.
    static QString fileNameFromURLString(const QString &urlString);
    // Decodes bytes with a text encoding name as answered by stringEncodingWithRequest.
    static QString decodeString(const QByteArray &data, const QByteArray &encodingName);
};
