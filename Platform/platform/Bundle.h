#pragma once

#include <platform/PlatformExport.h>

#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace platform PLATFORM_EXPORT {

// A folder of resources: the app bundle (Lumora.app beside the executable, or LUMORA_BUNDLE),
// a language folder such as en.lproj, or a resource bundle such as KVProgressHUD.bundle.
class Bundle {
public:
    Bundle() = default;
    explicit Bundle(QString path);

    static Bundle main();
    // Where the main bundle is: named by LUMORA_BUNDLE, else Lumora.app in the program's folder
    // (read from the process, so no application object is needed). Any thread. main() takes it
    // once there is an application object, unless setMainPath said otherwise.
    static QString mainPathOfProcess();
    static void setMainPath(const QString &path); // tests; empty: back to the default
    // The bundle at that folder, or none when there is no folder.
    static std::optional<Bundle> bundleWithPath(const QString &path);

    bool isValid() const { return !m_path.isEmpty(); }
    QString bundlePath() const { return m_path; }

    // The path of name.type (type may be empty; name may carry its own extension) at the top of
    // the bundle or in the subfolder; empty when there is no such file or folder.
    QString pathForResource(const QString &name, const QString &type, const QString &subfolder = {}) const;

    // The text of the key in the string table <table>.strings of this bundle ("Localizable"
    // when the table is empty), else in that table of the preferred language's folder
    // (<language>.lproj, see below); the default when neither has the key.
    QString localizedString(const QString &key, const QString &defaultValue, const QString &table = {}) const;
    // Names the language folder whose tables answer what a bundle's own do not ("en" for
    // en.lproj): the language the app shows, as a phone's bundles follow it. Any thread; the
    // source runs on the looking-up thread. Empty: none.
    static void setPreferredLocalizationSource(std::function<QString()> source);

    // A picture of the bundle by name: name@3x/@2x/plain .png, then .jpg, then .svg, at the top
    // or in Assets/. A null image when there is none. The device pixel ratio is set from the
    // variant found. Pictures found, and names with none, are kept by name until clearCaches
    // (the bundle's files do not change while the app runs). Any thread. A vector picture, once
    // drawn, is also kept on disk (Library/Caches/com.lumora.drawn in the app home) and read
    // from there by later starts, as long as its file is unchanged.
    QImage imageNamed(const QString &name) const;
    // The same, with a vector picture drawn to fill `size` (points) at that scale, so a view
    // drawing it that large shows it without scaling it (and holds no more pixels than it
    // shows); kept by name and size. Bitmaps come as imageNamed(name) gives them.
    QImage imageNamed(const QString &name, const QSizeF &size) const;

    // Reads a string table ("key" = "value"; with comments and escapes). Answers none when the
    // text is not a well-formed table.
    static std::optional<QHash<QString, QString>> parseStringTable(const QByteArray &data);
    // Forgets string tables and pictures read so far (tests that write files of their own).
    static void clearCaches();

private:
    QImage loadImage(const QString &name, const QSizeF &size) const;

    QString m_path;
};

} // namespace platform
