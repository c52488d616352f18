/*
 * Sorts file names into types by the extension texts they contain, and finds the icon for a type
 * in the kit's resource bundle. A name goes to a type, the type to an image name, and that name to
 * a picture in the bundle, whose path is remembered between calls. Two further checks answer
 * whether a name is accepted by a module; they use their own lists and do not consult the type.
 */
#include "KVFileTypeHelper.h"

#include <platform/Bundle.h>

#include <QHash>
#include <QStringList>

#include <initializer_list>
#include <mutex>

namespace {

// The name must already be in lower case and the texts must be too, since the comparison is
// case-sensitive.
bool containsAny(const QString &lowerName, std::initializer_list<const char *> texts)
{
    for (const char *text : texts) {
        if (lowerName.contains(QLatin1String(text)))
            return true;
    }
    return false;
}

} // namespace

KVFileType KVFileTypeHelper::matchFiletypeWithName(const QString &name)
{
    // The order matters: the first group found decides ("my.documents.pdf" holds ".doc").
    struct Group {
        // Shorter lists are filled up with nulls by aggregate initialisation, which is what ends
        // the inner loop. The longest group has seven texts; a full eight would end by the array
        // bound instead.
        const char *texts[8]; // up to the first null
        KVFileType type;
    };
    // Longer forms are caught by their beginning, so "a.pptx" is found through ".ppt". As groups
    // are tried from the top, "notes.txt.zip" is a text file, not an archive; moving a row can
    // change the type of such names.
    static const Group groups[] = {
        {{".txt", ".log"}, KVFileTypeTxt},
        {{".png", ".jpg", ".jpeg", ".bmp", ".gif"}, KVFileTypePic},
        {{".doc", ".docx"}, KVFileTypeWord},
        {{".ppt"}, KVFileTypePpt},
        {{".excel", ".xls", ".xlsx"}, KVFileTypeExcel},
        {{".eps"}, KVFileTypeEps},
        {{".exe"}, KVFileTypeExe},
        {{".mp3", ".wav", ".amr"}, KVFileTypeMusic},
        {{".pdf"}, KVFileTypePdf},
        {{".rar"}, KVFileTypeRar},
        {{".zip"}, KVFileTypeZip},
        {{".mp4", ".mov", ".avi", ".wmv", ".mkv", ".flv", ".3gp"}, KVFileTypeVideo},
    };
    const QString lower = name.toLower();
    for (const Group &group : groups) {
        for (const char *text : group.texts) {
            if (!text)
                break;
            if (lower.contains(QLatin1String(text)))
                return group.type;
        }
    }
    return KVFileTypeUnknow;
}

QString KVFileTypeHelper::imageNameWithFiletype(KVFileType type)
{
    // Stays in force for KVFileTypeUnknow and any value without a case, so a new type shows the
    // unknown icon until it gets a case here and a picture in the bundle.
    const char *suffix = "unknow";
    switch (type) {
    case KVFileTypeTxt: suffix = "txt"; break;
    case KVFileTypePic: suffix = "pic"; break;
    case KVFileTypePpt: suffix = "ppt"; break;
    case KVFileTypeEps: suffix = "eps"; break;
    case KVFileTypeExcel: suffix = "excel"; break;
    case KVFileTypeExe: suffix = "exe"; break;
    case KVFileTypeMusic: suffix = "music"; break;
    case KVFileTypeWord: suffix = "word"; break;
    case KVFileTypePdf: suffix = "pdf"; break;
    case KVFileTypeRar: suffix = "rar"; break;
    case KVFileTypeZip: suffix = "zip"; break;
    case KVFileTypeVideo: suffix = "video"; break;
    default: break;
    }
    return QStringLiteral("icon_pod_basekit_file_type_") + QLatin1String(suffix);
}

QImage KVFileTypeHelper::matchImageWithFiletype(KVFileType type)
{
    // Every file row asks; the kit's bundle is looked up on disk once per main bundle.
    static std::mutex mutex;
    // Guarded by the mutex. Only the path is kept; the bundle object is made anew on each call.
    static QHash<QString, QString> kitBundles; // main bundle path -> the kit's bundle path
    const QString mainPath = platform::Bundle::main().bundlePath();
    QString path;
    {
        // Held just for the read, so the disk lookup below does not block other threads. Two
        // threads may then both look up the same bundle, and the second insert merely replaces an
        // equal entry.
        std::lock_guard lock(mutex);
        path = kitBundles.value(mainPath);
    }
    if (path.isEmpty()) {
        path = platform::Bundle::main().pathForResource(QStringLiteral("KVBaseKit"), QStringLiteral("bundle"));
        // Only a path that opens as a bundle is remembered; after a failure the image is null and
        // the next call looks again.
        if (!platform::Bundle::bundleWithPath(path))
            return {};
        std::lock_guard lock(mutex);
        kitBundles.insert(mainPath, path);
    }
    return platform::Bundle(path).imageNamed(imageNameWithFiletype(type));
}

QImage KVFileTypeHelper::matchImageWithName(const QString &name)
{
    return matchImageWithFiletype(matchFiletypeWithName(name));
}

bool KVFileTypeHelper::isFiletypeEnableForOAModuleWithName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // Independent of the type groups above: "a.wps" is accepted here though its type is unknown,
    // and "a.bmp" is a picture type but not accepted.
    return containsAny(name.toLower(), {".jpg", ".jpeg", ".png", ".doc", ".docx", ".xls", ".xlsx", ".ppt",
                                        ".pptx", ".rar", ".zip", ".wps", ".pdf", ".rtf", ".txt", ".gif"});
}

bool KVFileTypeHelper::isFiletypeEnableForCRMModuleWithName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // Holds every text of the OA list and adds video and similar formats, so a name accepted there
    // is accepted here as well; keep both in step when adding a document type.
    return containsAny(name.toLower(),
                       {".jpg", ".jpeg", ".png", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".rar",
                        ".zip", ".wps", ".pdf", ".txt", ".gif", ".rm", ".mp4", ".3gp", ".avi", ".mpg",
                        ".mpeg", ".asf", ".flv", ".mkv", ".mov", ".wmv", ".swf", ".rtf", ".rmvb"});
}
