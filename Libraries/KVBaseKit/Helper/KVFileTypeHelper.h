#pragma once

#include <QImage>
#include <QString>

// The kind of a file, by its name. 8 has an icon slot but no name gives it; values outside
// 0 to 13 can be passed and show the unknown icon.
enum KVFileType : quint64 {
    KVFileTypeUnknow = 0,
    KVFileTypeTxt = 1,
    KVFileTypePic = 2,
    KVFileTypePpt = 3,
    KVFileTypeEps = 4,
    KVFileTypeExcel = 5,
    KVFileTypeExe = 6,
    KVFileTypeMusic = 7,
    KVFileTypeOther = 8,
    KVFileTypeWord = 9,
    KVFileTypePdf = 10,
    KVFileTypeRar = 11,
    KVFileTypeZip = 12,
    KVFileTypeVideo = 13,
};

// Classifies a file by the texts its lower-cased name contains (anywhere, not only at the end:
// "notes.txt.zip" is text) and gives the icon of file lists and file messages. The icons are
// the pictures of KVBaseKit.bundle in the main bundle.
class KVFileTypeHelper {
public:
    static KVFileType matchFiletypeWithName(const QString &name);
    // The icon of the kind; a null image when the picture is missing.
    static QImage matchImageWithFiletype(KVFileType type);
    static QImage matchImageWithName(const QString &name);
    // The icon's picture name of a kind ("icon_pod_basekit_file_type_...").
    static QString imageNameWithFiletype(KVFileType type);

    // Whether the OA and CRM modules accept a file of this name; false for an empty name.
    static bool isFiletypeEnableForOAModuleWithName(const QString &name);
    static bool isFiletypeEnableForCRMModuleWithName(const QString &name);
};
