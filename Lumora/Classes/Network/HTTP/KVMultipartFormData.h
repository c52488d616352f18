#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The parts of a multipart/form-data body, as a request's body block appends them. The body
// itself is assembled when the request is sent; file parts are read from disk then.
class KVMultipartFormData {
public:
    struct Part {
        QString name;
        QString fileName;  // empty for a plain form field
        QString mimeType;  // empty for a plain form field
        QByteArray data;   // the contents, unless filePath is set
        QString filePath;  // a file streamed as the contents
    };

    void appendPartWithFormData(const QByteArray &data, const QString &name);
    void appendPartWithFileData(const QByteArray &data, const QString &name, const QString &fileName,
                                const QString &mimeType);
    // Answers false, and marks the form as failed, when the file cannot be read.
    bool appendPartWithFileURL(const QString &filePath, const QString &name, const QString &fileName,
                               const QString &mimeType);

    const QList<Part> &parts() const { return m_parts; }
    // Set when a part could not be added; such a form is never sent.
    QString errorMessage() const { return m_error; }

private:
    QList<Part> m_parts;
    QString m_error;
};
