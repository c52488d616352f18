/*
 * Checks how a file name is sorted into a kind, which icon that kind shows, and which names the OA
 * and CRM lists accept. Names lead to a kind and the kind leads to an icon, which is loaded from
 * the main bundle. The bundle path is shared by the whole program, so the test that changes it
 * resets it at its end.
 */
#include "KVFileTypeHelper.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/Bundle.h>

#include <gtest/gtest.h>

#include <QDir>

TEST(FileTypeHelper, NamesAreClassifiedByTheFirstTextFoundAnywhere)
{
    // The order of the helper's checks decides, not the place in the name: "notes.txt.zip" is
    // text, yet "clip.mp4.zip" is a zip. "my.documents.pdf" counts as Word because ".doc" occurs
    // inside it, and "txt" without a dot matches nothing. Letter case is ignored.
    const std::pair<const char *, KVFileType> cases[] = {
        {"Report.DOCX", KVFileTypeWord},     {"slides.pptx", KVFileTypePpt},   {"table.xlsx", KVFileTypeExcel},
        {"notes.txt.zip", KVFileTypeTxt},    {"clip.mp4.zip", KVFileTypeZip},  {"my.documents.pdf", KVFileTypeWord},
        {"archive.tar.gz", KVFileTypeUnknow}, {"README", KVFileTypeUnknow},    {"", KVFileTypeUnknow},
        {"server.log", KVFileTypeTxt},       {"Photo.JPEG", KVFileTypePic},    {"anim.gif", KVFileTypePic},
        {"budget.excel", KVFileTypeExcel},   {"logo.eps", KVFileTypeEps},      {"setup.exe", KVFileTypeExe},
        {"voice.amr", KVFileTypeMusic},      {"song.mp3", KVFileTypeMusic},    {"manual.pdf", KVFileTypePdf},
        {"backup.rar", KVFileTypeRar},       {"movie.MKV", KVFileTypeVideo},   {"old.3gp", KVFileTypeVideo},
        {"txt", KVFileTypeUnknow},           {"image.png.exe", KVFileTypePic},
    };
    for (const auto &[name, type] : cases) {
        EXPECT_EQ(KVFileTypeHelper::matchFiletypeWithName(QString::fromUtf8(name)), type) << name;
    }
}

TEST(FileTypeHelper, EveryKindHasItsIconAndOtherCodesShowTheUnknownOne)
{
    const QImage unknown = KVFileTypeHelper::matchImageWithFiletype(KVFileTypeUnknow);
    ASSERT_FALSE(unknown.isNull());
    // Starts with the unknown icon, so a kind that falls back to it fails the check below. QImage
    // compares by content, so two resources holding the same picture are caught too.
    QList<QImage> seen{unknown};
    for (quint64 code = 1; code <= 13; ++code) {
        // This kind has no icon of its own and would fail the uniqueness check.
        if (code == KVFileTypeOther)
            continue;
        const QImage icon = KVFileTypeHelper::matchImageWithFiletype(KVFileType(code));
        ASSERT_FALSE(icon.isNull()) << code;
        EXPECT_FALSE(seen.contains(icon)) << "icon of " << code << " is not its own";
        seen.append(icon);
    }
    // 8 lies inside the range of the loop above but shows the unknown icon, 14 is one past its
    // end, and the last value is the largest a quint64 holds.
    for (quint64 code : {quint64(8), quint64(14), quint64(99), ~quint64(0)}) {
        EXPECT_EQ(KVFileTypeHelper::matchImageWithFiletype(KVFileType(code)), unknown) << code;
    }

    EXPECT_EQ(KVFileTypeHelper::matchImageWithName(QStringLiteral("Report.DOCX")),
              KVFileTypeHelper::matchImageWithFiletype(KVFileTypeWord));
    EXPECT_EQ(KVFileTypeHelper::matchImageWithName(QStringLiteral("archive.tar.gz")), unknown);
    EXPECT_EQ(KVFileTypeHelper::imageNameWithFiletype(KVFileTypeExcel), QStringLiteral("icon_pod_basekit_file_type_excel"));
    EXPECT_EQ(KVFileTypeHelper::imageNameWithFiletype(KVFileType(8)), QStringLiteral("icon_pod_basekit_file_type_unknow"));
}

TEST(FileTypeHelper, IconsAreMissingWithoutTheResourceBundle)
{
    const QString empty = testsupport::testHome() + QStringLiteral("/Empty.app");
    QDir().mkpath(empty);
    platform::Bundle::setMainPath(empty);
    // An EXPECT and not an ASSERT, so a failure still reaches the reset on the next line.
    EXPECT_TRUE(KVFileTypeHelper::matchImageWithFiletype(KVFileTypePdf).isNull());
    platform::Bundle::setMainPath({});
}

TEST(FileTypeHelper, ModuleAcceptanceLists)
{
    struct Case {
        const char *name;
        bool oa, crm;
    };
    // Videos and the swf file are taken by CRM only; in this table nothing is accepted by OA and
    // refused by CRM. Upper-case extensions count, and a name without one is refused by both.
    const Case cases[] = {
        {"", false, false},          {"a.RMVB", false, true},     {"a.rtf", true, true},
        {"a.wps", true, true},       {"clip.mp4", false, true},   {"photo.JPG", true, true},
        {"deck.pptx", true, true},   {"tool.exe", false, false},  {"song.mp3", false, false},
        {"movie.swf", false, true},  {"plain", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KVFileTypeHelper::isFiletypeEnableForOAModuleWithName(QString::fromUtf8(c.name)), c.oa) << c.name;
        EXPECT_EQ(KVFileTypeHelper::isFiletypeEnableForCRMModuleWithName(QString::fromUtf8(c.name)), c.crm) << c.name;
    }
}
