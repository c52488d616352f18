// The desktop's applications for a URL scheme, found as the desktop finds them, and the URL
// opener handing an address to the one registered (a script of the test's own desktop).
#include "QStringPrinter.h"
#include "TemporaryDesktop.h"
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/DesktopApps.h>
#include <platform/Diagnostics.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

using namespace platform;
using testsupport::TemporaryDesktop;

namespace {

// Turns a missing handler into an empty string, so the tests can compare both outcomes with one
// check.
QString desktopHandlerId(const QString &scheme)
{
    const auto entry = DesktopApps::defaultHandlerForScheme(scheme);
    return entry ? entry->id : QString();
}

// Creates the missing folders first. The file is closed when the function returns, so a lookup
// right after it sees the whole text. A failed open is a fatal failure but leaves just this
// helper; the calling test goes on.
void writeDesktopFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(DesktopApps, TheHandlerOfASchemeIsFoundAsTheDesktopFindsIt)
{
    // Each row is a desktop of its own: what it holds, and the handler of "geo" it gives.
    const struct {
        const char *name;
        // Runs on the fresh desktop made for its row, before the lookup.
        std::function<void(TemporaryDesktop &)> setUp;
        QString expected;
    } rows[] = {
        {"nothing registered", [](TemporaryDesktop &d) { d.addApplication("maps.desktop", "%u"); }, QString()},
        {"a default", [](TemporaryDesktop &d) {
             d.addApplication("maps.desktop", "%u");
             d.registerHandler("geo", "maps.desktop");
         }, "maps.desktop"},
        {"a default not installed gives way to the next in its list", [](TemporaryDesktop &d) {
             // "gone.desktop" is never added, so the first name in the list leads nowhere and the
             // search has to go on to the second.
             d.addApplication("atlas.desktop", "%u");
             d.registerHandler("geo", "gone.desktop;atlas.desktop;");
         }, "atlas.desktop"},
        {"an entry naming the type, without any list", [](TemporaryDesktop &d) {
             // The third argument names the schemes the entry itself claims, so the answer comes
             // from the entry and not from a list.
             d.addApplication("atlas.desktop", "%u", {"geo", "maps"});
         }, "atlas.desktop"},
        {"an added association before an entry naming the type", [](TemporaryDesktop &d) {
             // Here atlas claims the scheme in its own entry and maps does not. Maps still wins,
             // because the association is looked at first.
             d.addApplication("atlas.desktop", "%u", {"geo"});
             d.addApplication("maps.desktop", "%u");
             d.associate("Added Associations", "geo", "maps.desktop");
         }, "maps.desktop"},
        {"a removed association is not offered", [](TemporaryDesktop &d) {
             d.addApplication("atlas.desktop", "%u", {"geo"});
             d.associate("Removed Associations", "geo", "atlas.desktop");
         }, QString()},
        {"a hidden entry is not there", [](TemporaryDesktop &d) {
             // Its program is the same "true" that the working entries in this file use, so the
             // Hidden line alone makes the entry disappear.
             writeDesktopFile(d.dataHome() + "/applications/maps.desktop",
                       "[Desktop Entry]\nType=Application\nExec=true %u\nHidden=true\n");
             d.registerHandler("geo", "maps.desktop");
         }, QString()},
        {"an entry whose program is missing is not there", [](TemporaryDesktop &d) {
             writeDesktopFile(d.dataHome() + "/applications/maps.desktop",
                       "[Desktop Entry]\nType=Application\nExec=no-such-program-here %u\nTryExec=no-such-program-here\n");
             d.registerHandler("geo", "maps.desktop");
         }, QString()},
        {"an entry in a folder is found by its dashed id", [](TemporaryDesktop &d) {
             // The slash of the folder becomes a dash in the id: "org/maps.desktop" is registered
             // and found as "org-maps.desktop".
             d.addApplication("org/maps.desktop", "%u");
             d.registerHandler("geo", "org-maps.desktop");
         }, "org-maps.desktop"},
        {"an id that names a path is refused", [](TemporaryDesktop &d) {
             d.addApplication("maps.desktop", "%u");
             // Joined to the applications folder, this id would lead to the installed
             // maps.desktop. The empty answer shows that ids are not followed as paths.
             d.registerHandler("geo", "../applications/maps.desktop");
         }, QString()},
        {"the user's list before the system's", [](TemporaryDesktop &d) {
             d.addApplication("maps.desktop", "%u");
             d.addApplication("atlas.desktop", "%u");
             d.registerHandler("geo", "maps.desktop");
             // The system's list lies in a folder beside the data folder. Both lists name an
             // installed application, so the order of the lists alone decides.
             writeDesktopFile(d.dataHome() + "/../etc-xdg/mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/geo=atlas.desktop\n");
         }, "maps.desktop"},
        {"the system's list when the user has none for the type", [](TemporaryDesktop &d) {
             d.addApplication("atlas.desktop", "%u");
             // The user's list exists but speaks of another scheme. The search falls through for
             // each type, not just when the whole file is missing.
             d.registerHandler("mailto", "atlas.desktop");
             writeDesktopFile(d.dataHome() + "/../etc-xdg/mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/geo=atlas.desktop\n");
         }, "atlas.desktop"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new desktop for each row, gone at the end of the pass, so no row sees another's
        // entries or lists.
        TemporaryDesktop desktop;
        row.setUp(desktop);
        EXPECT_EQ(desktopHandlerId("geo"), row.expected);
        EXPECT_EQ(desktopHandlerId("GEO"), row.expected) << "schemes are not case-sensitive";
    }
    // This desktop does have a handler for "geo", so an empty answer below comes from the scheme's
    // form. A scheme starts with a letter and then holds letters, digits, plus, dash or dot; a
    // slash, a leading digit and a space break that.
    TemporaryDesktop desktop;
    desktop.addApplication("maps.desktop", "%u", {"geo"});
    for (const QString &bad : {QString(), QStringLiteral("geo/../x"), QStringLiteral("1geo"), QStringLiteral("ge o")})
        EXPECT_EQ(desktopHandlerId(bad), QString()) << qPrintable(bad);
}

TEST(DesktopApps, TheCommandLineTakesTheAddressWhereTheEntrySaysAndSplitsAsTheFormatDoes)
{
    const QUrl geo(QStringLiteral("geo:39.908657,116.397627"));
    // The space in the path shows two things: %f gives a plain local path and not an encoded
    // address, and the path stays one argument.
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"));
    // A field code inside a longer argument is filled in place, as in "--open=%U". An entry
    // without a code for the address gets it as the last argument. %i becomes two arguments,
    // "--icon" and the icon's name, %c the entry's name, "100%%" gives "100%", and %d leaves
    // nothing behind, not even an empty argument.
    const struct {
        QString exec;
        QUrl url;
        QStringList expected;
    } rows[] = {
        {"maps %u", geo, {"maps", "geo:39.908657,116.397627"}},
        {"maps --open=%U --new", geo, {"maps", "--open=geo:39.908657,116.397627", "--new"}},
        {"\"/opt/My Maps/maps\" %f", file, {"/opt/My Maps/maps", "/tmp/a b.txt"}},
        {"maps \"a \\\"quoted\\\" word\" %u", geo, {"maps", "a \"quoted\" word", "geo:39.908657,116.397627"}},
        {"maps", geo, {"maps", "geo:39.908657,116.397627"}},
        {"maps %i %c 100%% %d %u", geo, {"maps", "--icon", "maps-icon", "Maps", "100%", "geo:39.908657,116.397627"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.exec.toStdString());
        // The entry holds the Exec line already split, and the address is put in afterwards. In
        // the other order a space in the address could break it into two arguments.
        const DesktopEntry entry{"maps.desktop", "/x/maps.desktop", "Maps", "maps-icon", DesktopApps::splitExec(row.exec)};
        EXPECT_EQ(DesktopApps::commandLine(entry, row.url), row.expected);
    }
}

TEST(DesktopApps, TheOpenerStartsTheRegisteredApplicationAndOnlySchemesWithOneCanBeOpened)
{
    TemporaryDesktop desktop;
    QStringList problems;
    // The sink writes to a local list, so it has to be removed before the test ends.
    setProblemSink([&](const QString &text) { problems << text; });
    // Reports kept from earlier tests of the process (made without a sink) reach the sink as it comes.
    problems.clear();
    Application &app = Application::shared();
    // Neither application claims a scheme yet: being installed is not enough to be offered an
    // address.
    desktop.addApplication("maps.desktop", "%u");
    desktop.addApplication("baidu.desktop", "--route %u");

    const QUrl geo(QStringLiteral("geo:39.908657,116.397627"));
    const QUrl baidu(QStringLiteral("baidumap://map/direction?destination=latlng:39.915000,116.404000"));
    EXPECT_FALSE(app.canOpenURL(geo));
    EXPECT_FALSE(app.canOpenURL(baidu));
    EXPECT_FALSE(app.openURL(geo));
    // One report from three calls: asking whether an address can be opened is silent, and the
    // failed opening is what gets told.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems.first(), QStringLiteral("Nothing on this machine opens \"geo:\" addresses"));
    EXPECT_TRUE(desktop.launchedWith("maps.desktop").isEmpty());

    desktop.registerHandler("geo", "maps.desktop");
    desktop.registerHandler("baidumap", "baidu.desktop");
    EXPECT_TRUE(app.canOpenURL(geo));
    EXPECT_TRUE(app.canOpenURL(baidu));
    EXPECT_FALSE(app.canOpenURL(QUrl(QStringLiteral("qqmap://map/")))) << "only the schemes registered";
    EXPECT_TRUE(app.openURL(geo));
    EXPECT_TRUE(app.openURL(baidu));
    // The application is a process of its own, so its launch is waited for rather than read at
    // once.
    EXPECT_EQ(desktop.waitForLaunch("maps.desktop"), QStringList{geo.toString()});
    // The entry's own "--route" stays a separate argument ahead of the address, which is passed on
    // fully encoded.
    EXPECT_EQ(desktop.waitForLaunch("baidu.desktop"), (QStringList{"--route", baidu.toString(QUrl::FullyEncoded)}));
    // Still the one report from before the registration; the two openings that worked added none.
    EXPECT_EQ(problems.size(), 1) << qPrintable(problems.join('\n'));

    // A registered program that cannot start is reported, and the address was not opened.
    writeDesktopFile(desktop.dataHome() + "/applications/broken.desktop",
              "[Desktop Entry]\nType=Application\nExec=/no/such/program %u\n");
    desktop.registerHandler("qqmap", "broken.desktop");
    // This entry has no TryExec line, unlike the table's row with a missing program, so it counts
    // as present. That the program is missing shows when it is started, which is why the opening
    // fails although the question was answered with yes.
    EXPECT_TRUE(app.canOpenURL(QUrl(QStringLiteral("qqmap://map/"))));
    EXPECT_FALSE(app.openURL(QUrl(QStringLiteral("qqmap://map/routeplan?to=x"))));
    ASSERT_EQ(problems.size(), 2);
    // The report names the entry and the scheme but not the rest of the address.
    EXPECT_EQ(problems.last(), QStringLiteral("The desktop's broken.desktop could not be started for a \"qqmap:\" address"));
    setProblemSink({});
}

namespace {

// Sets a file's or folder's modification time (seconds since 1970; UTIME_NOW for now).
void setModified(const QString &path, const timespec &when)
{
    // The first time is the access time, which is left alone; the second is the modification time
    // to set.
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << qPrintable(path);
}

timespec modifiedOf(const QString &path)
{
    // Zeroed, so a failing stat gives a time of 0 beside the reported failure. A fatal check
    // cannot be used in a function that returns a value.
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
    return st.st_mtim;
}

// Everything of a desktop as if written an hour ago: stamps that old have settled.
void settle(const TemporaryDesktop &desktop)
{
    // The folder that holds the config folder. The walk below goes through all its subfolders,
    // hidden ones included.
    const QString root = QFileInfo(desktop.configHome()).path();
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        setModified(it.next(), hourAgo);
    // The walk does not yield its own starting folder, so that one is set separately. Changing a
    // stamp inside a folder does not alter the folder's own modification time, so the order does
    // not matter.
    setModified(root, hourAgo);
}

// Writes new text of the same length in place, leaving the file's stamp as it was: a change
// only a reading would see.
void rewriteKeepingStamp(const QString &path, const QByteArray &text)
{
    // Read before the writing, which would change it.
    const timespec before = modifiedOf(path);
    ASSERT_EQ(QFileInfo(path).size(), text.size()) << "the stamp holds the size";
    {
        // The inner block closes the file before the stamp is put back. Text flushed later would
        // set a new modification time again.
        QFile file(path);
        // Opened for reading and writing, the file is not truncated. It is also not replaced, so
        // the stamp of its folder stays as it was.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(text);
    }
    setModified(path, before);
}

} // namespace

// No TemporaryDesktop is made here, so the lookups run on whatever a test has by default. Finding
// nothing shows that it is not what the environment names.
TEST(DesktopApps, EveryTestLooksUpApplicationsOnAnEmptyDesktopOfItsOwn)
{
    // The machine's own desktop (the environment's folders) registers an application for geo:
    // a test that opens a geo: address must not start it.
    QTemporaryDir machine;
    writeDesktopFile(machine.path() + "/data/applications/maps.desktop", "[Desktop Entry]\nType=Application\nExec=true %u\n");
    writeDesktopFile(machine.path() + "/config/mimeapps.list", "[Default Applications]\nx-scheme-handler/geo=maps.desktop\n");
    const char *const names[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    // The home and the system variable of each pair name the same folder, so the handler would be
    // found by either way.
    const QString values[] = {machine.path() + "/config", machine.path() + "/config", machine.path() + "/data", machine.path() + "/data"};
    std::map<std::string, QByteArray> saved;
    for (int i = 0; i < 4; ++i) {
        // The old values are kept because the environment belongs to the whole process and later
        // tests read it too.
        saved[names[i]] = qgetenv(names[i]);
        qputenv(names[i], values[i].toUtf8());
    }
    QStringList problems;
    setProblemSink([&](const QString &text) { problems << text; });
    const QUrl geo(QStringLiteral("geo:39.908657,116.397627"));
    // The answers are stored first and checked after the environment and the sink are put back.
    const bool found = DesktopApps::defaultHandlerForScheme("geo").has_value();
    const bool canOpen = Application::shared().canOpenURL(geo);
    const bool opened = Application::shared().openURL(geo);
    setProblemSink({});
    for (const auto &[name, value] : saved) {
        // A null value means the variable was not set before. It is removed again, since setting
        // it to an empty text would be a different state.
        if (value.isNull())
            qunsetenv(name.c_str());
        else
            qputenv(name.c_str(), value);
    }
    EXPECT_FALSE(found);
    EXPECT_FALSE(canOpen);
    EXPECT_FALSE(opened);
    EXPECT_EQ(problems, QStringList{"Nothing on this machine opens \"geo:\" addresses"});
}

TEST(DesktopApps, AHandlerIsFoundAgainOnlyWhenWhatItCameFromChanged)
{
    TemporaryDesktop desktop;
    desktop.addApplication("maps1.desktop", "%u");
    desktop.addApplication("maps2.desktop", "%u");
    const QString list = desktop.configHome() + "/mimeapps.list";
    // "maps1" and "maps2" are equally long, so the two texts have the same size, as
    // rewriteKeepingStamp requires.
    const QByteArray first = "[Default Applications]\nx-scheme-handler/geo=maps1.desktop\n";
    const QByteArray second = "[Default Applications]\nx-scheme-handler/geo=maps2.desktop\n";
    writeDesktopFile(list, first);

    // Just written: the stamps may not yet tell a change in the same tick, so nothing is kept.
    EXPECT_EQ(desktopHandlerId("geo"), "maps1.desktop");
    rewriteKeepingStamp(list, second);
    EXPECT_EQ(desktopHandlerId("geo"), "maps2.desktop") << "a result read from files this recent is not kept";

    // Settled: an unchanged list is not read again (new words behind the same stamp stay
    // unseen), a changed one is.
    settle(desktop);
    // This lookup reads the settled list and its result is kept. The next one still says maps2
    // although the file says maps1 by then.
    EXPECT_EQ(desktopHandlerId("geo"), "maps2.desktop");
    rewriteKeepingStamp(list, first);
    EXPECT_EQ(desktopHandlerId("geo"), "maps2.desktop") << "the list was read again though its stamp is the same";
    // The text is not touched here, just the stamp. That alone has the list read again, and the
    // text written earlier comes to light.
    setModified(list, {::time(nullptr), 0});
    EXPECT_EQ(desktopHandlerId("geo"), "maps1.desktop") << "the changed list was not seen";

    // Without lists, every entry of the folders was read: an entry edited without a change of
    // stamp is not read again; an entry coming into its folder has the folder read again.
    TemporaryDesktop entries;
    const QString atlas = entries.dataHome() + "/applications/atlas.desktop";
    // "zzz" has the length of "geo", so the later rewrite keeps the file's size.
    writeDesktopFile(atlas, "[Desktop Entry]\nType=Application\nExec=true %u\nMimeType=x-scheme-handler/zzz;\n");
    settle(entries);
    // Finding nothing is a result that is kept as well, which the rewrite below relies on.
    EXPECT_EQ(desktopHandlerId("geo"), QString());
    rewriteKeepingStamp(atlas, "[Desktop Entry]\nType=Application\nExec=true %u\nMimeType=x-scheme-handler/geo;\n");
    EXPECT_EQ(desktopHandlerId("geo"), QString()) << "the entries were read again though no stamp changed";
    // The new entry claims no scheme; it matters for changing its folder's stamp. With the folder
    // read again, the earlier edit of atlas.desktop is seen too.
    entries.addApplication("other.desktop", "%u");
    EXPECT_EQ(desktopHandlerId("geo"), "atlas.desktop") << "the folder changed and was not read again";

    // Another desktop's folders are another desktop.
    TemporaryDesktop empty;
    // The other two desktops still exist at this point, yet the answer kept for "geo" does not
    // carry over to the new one.
    EXPECT_EQ(desktopHandlerId("geo"), QString());
}
