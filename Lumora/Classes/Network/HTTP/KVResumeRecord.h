#pragma once

#include <QByteArray>
#include <QString>

// What an interrupted download keeps so that it can go on where it stopped: the address, the
// partial body's file (a plain name inside the private download folder), how many bytes it
// holds, and the validators that let the server tell whether the file is still the same one.
struct KVResumeRecord {
    QString url;
    QString partialFileName;
    qint64 offset = 0;
    QByteArray etag;
    QByteArray lastModified;

    QByteArray toData() const;
    // Reads a record; answers false, leaving *record untouched, for anything that is not a
    // complete, usable record (empty, not JSON, unsafe file name, nothing to resume from).
    static bool fromData(const QByteArray &data, KVResumeRecord *record);

    // Reads the record file at path, as fromData.
    static bool fromFile(const QString &path, KVResumeRecord *record);
    // Replaces the file at path with the data at once (never half written), owner-only.
    static bool writeData(const QString &path, const QByteArray &data);
};
