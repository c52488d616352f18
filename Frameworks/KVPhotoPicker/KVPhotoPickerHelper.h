#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Names and storage of the pictures the app captures itself. Any thread.
class KVPhotoPickerHelper {
public:
    // A new name for a file: twelve hexadecimal digits that differ at every call, then "." and
    // the last "."-component of the name given (the whole name when it has no dot: "test"
    // gives "<digits>.test").
    static QString createHashName(const QString &name);
    // Writes the data under the name (its last path component only) in the current user's
    // picture folder, owner-only; answers the full path, or an empty text when the name is
    // refused ("", ".", "..") or the write failed.
    static QString saveImageData(const QByteArray &data, const QString &name);

    // The current user's picture folder, installed by the app (it knows who is signed in);
    // without one, Documents/KVPhotoPicker of the app home.
    static void setUserFolderProvider(std::function<QString()> provider);
    static QString userFolder();
};
