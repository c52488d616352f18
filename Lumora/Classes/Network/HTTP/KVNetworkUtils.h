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

    // The name when it can stand as one file name inside a folder of ours, else an empty
    // string: "", ".", "..", and names holding a separator or a NUL are refused.
    static QString safeFileName(const QString &name);
    // The file name that a URL names: the last piece of its path, percent-decoded, passed
    // through safeFileName (so "", "..", and an encoded "a/../../b" give an empty string).
    static QString fileNameFromURLString(const QString &urlString);
    // Decodes bytes with a text encoding name as answered by stringEncodingWithRequest.
    static QString decodeString(const QByteArray &data, const QByteArray &encodingName);
};
