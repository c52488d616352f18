// Reading a document off the main thread, the file panel's document mode, and the bars'
// app-wide appearance.
#include <TestSupport.h>

#include <platform/DispatchQueue.h>
#include <platform/Document.h>
#include <platform/ui/FileOpenPanel.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/TabBar.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <optional>

using namespace platform;

namespace {

// Keeps what it was given, and can refuse it.
class KeepingDocument : public Document {
public:
    using Document::Document;
    // Stays empty when the load is refused, because the hook returns before the assignment; the
    // failure test relies on that.
    QByteArray kept;
    QString type;
    bool refuse = false;
    // Set inside the load hook itself, so it shows the thread the hook ran on apart from the
    // thread the completion handler ran on.
    bool loadedOnMain = false;

protected:
    // A refusal fills in the error text and returns false, which must make the whole open fail
    // although the bytes were read.
    bool loadFromContents(const QByteArray &contents, const QString &typeName, QString *error) override
    {
        loadedOnMain = isMainThread();
        if (refuse) {
            *error = QStringLiteral("not a document of ours");
            return false;
        }
        kept = contents;
        type = typeName;
        return true;
    }
};

// The local file object closes on return, which flushes the bytes, so a document opened with the
// returned path finds them all.
QString writeDocument(const QString &name, const QByteArray &bytes)
{
    QFile file(testsupport::testHome() + QLatin1Char('/') + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

struct Outcome {
    // Unset means no report yet, which a plain bool could not tell from a reported failure.
    std::optional<bool> success;
    bool onMain = false;
};

// The handler writes to a local by reference, so this waits for the report before returning a copy
// of it.
Outcome openAndWait(Document &document)
{
    Outcome outcome;
    document.openWithCompletionHandler([&](bool ok) {
        outcome.success = ok;
        outcome.onMain = isMainThread();
    });
    // An optional used as a condition tells whether it holds a value, so this fails on any early
    // report, a false one included.
    EXPECT_FALSE(outcome.success) << "reported later, never before open returns";
    EXPECT_TRUE(testsupport::waitUntil([&] { return outcome.success.has_value(); }));
    return outcome;
}

// The appearance settings and queued panel answers are static and outlive a test, so they are put
// back after each one.
class BarAppearance : public ::testing::Test {
protected:
    void TearDown() override
    {
        TabBar::setAppearanceTranslucent(true);
        NavigationBar::setAppearanceTintColor(QColor());
        FileOpenPanel::clearAnswers();
    }
};

} // namespace

TEST(Document, OpenReadsTheWholeFileAndReportsOnTheMainThread)
{
    // The length 4 is needed because a plain C string would end at the leading zero byte. The file
    // is 300004 bytes, and a read that stopped at the zero would lose the tail and fail the
    // comparison.
    const QByteArray bytes = QByteArray(300000, 'a') + QByteArray("\0end", 4);
    KeepingDocument document(writeDocument(QStringLiteral("Report.PDF"), bytes));
    const Outcome outcome = openAndWait(document);
    EXPECT_TRUE(*outcome.success);
    EXPECT_TRUE(outcome.onMain);
    EXPECT_TRUE(document.loadedOnMain);
    EXPECT_EQ(document.kept, bytes);
    EXPECT_EQ(document.type, QStringLiteral("pdf"));
    EXPECT_TRUE(document.isOpen());
    EXPECT_TRUE(document.lastError().isEmpty());

    std::optional<bool> closed;
    document.closeWithCompletionHandler([&](bool wasOpen) { closed = wasOpen; });
    // The document counts as closed as soon as the call returns; the handler's argument carries
    // the state from before it.
    EXPECT_FALSE(document.isOpen());
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed.has_value(); }));
    EXPECT_TRUE(*closed);
}

TEST(Document, AMissingFileAFolderOrRefusedContentsFailWithAReason)
{
    struct Case {
        const char *what;
        QString path;
        bool refuse;
    };
    // The folder has a file's suffix, so its name alone does not give it away.
    QDir().mkpath(testsupport::testHome() + QStringLiteral("/folder.txt"));
    const Case cases[] = {
        {"missing", testsupport::testHome() + QStringLiteral("/none.txt"), false},
        {"a folder", testsupport::testHome() + QStringLiteral("/folder.txt"), false},
        {"refused", writeDocument(QStringLiteral("odd.bin"), "xyz"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KeepingDocument document(c.path);
        document.refuse = c.refuse;
        const Outcome outcome = openAndWait(document);
        EXPECT_FALSE(*outcome.success);
        EXPECT_TRUE(outcome.onMain);
        EXPECT_FALSE(document.isOpen());
        EXPECT_FALSE(document.lastError().isEmpty());
        EXPECT_TRUE(document.kept.isEmpty());
        std::optional<bool> closed;
        document.closeWithCompletionHandler([&](bool wasOpen) { closed = wasOpen; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return closed.has_value(); }));
        // Closing a document that never opened still calls the handler, with false.
        EXPECT_FALSE(*closed);
    }
}

TEST_F(BarAppearance, TheDocumentPanelAnswersAPathOrACancelWithTheTypesAsFilters)
{
    // The first answer holds two paths, of which only the first may come through; the empty one is
    // a cancel and arrives as an empty string.
    FileOpenPanel::enqueueAnswer({QStringLiteral("/docs/a.pdf"), QStringLiteral("/docs/b.pdf")});
    FileOpenPanel::enqueueAnswer({});
    QStringList answers;
    // Four types give three filters: the repeated PDF type appears once, and a type without a
    // known suffix keeps its identifier as the label and accepts every file.
    const QStringList types = {QStringLiteral("public.content"), QStringLiteral("com.adobe.pdf"),
                               QStringLiteral("com.example.own"), QStringLiteral("com.adobe.pdf")};
    FileOpenPanel::openDocument(nullptr, types, [&](const QString &path) { answers.append(path); });
    FileOpenPanel::openDocument(nullptr, types, [&](const QString &path) { answers.append(path); });
    EXPECT_TRUE(answers.isEmpty()) << "answered on the main queue, as a dialog would";
    ASSERT_TRUE(testsupport::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.at(0), QStringLiteral("/docs/a.pdf")) << "one file only";
    EXPECT_TRUE(answers.at(1).isEmpty());
    EXPECT_EQ(FileOpenPanel::timesOpened(), 2);
    EXPECT_EQ(FileOpenPanel::lastMaxCount(), 1);
    EXPECT_EQ(FileOpenPanel::lastNameFilters(),
              QStringList({QStringLiteral("All files (*)"), QStringLiteral("PDF (*.pdf)"), QStringLiteral("com.example.own (*)")}));
}

TEST_F(BarAppearance, BarsWithoutTheirOwnSettingFollowTheAppWideOne)
{
    TabBar plain, own;
    // The value equals the default, so only the later app-wide change to false shows that an
    // explicit setting is kept.
    own.setTranslucent(true);
    EXPECT_TRUE(plain.isTranslucent());
    TabBar::setAppearanceTranslucent(false);
    EXPECT_FALSE(plain.isTranslucent());
    EXPECT_TRUE(own.isTranslucent()) << "a bar's own flag wins";
    TabBar later;
    EXPECT_FALSE(later.isTranslucent());

    NavigationBar bare, tinted;
    tinted.setTintColor(Qt::red);
    // Read before the app-wide tint is set, so it is the colour that clearing the tint must bring
    // back.
    const QColor platformTint = bare.tintColor();
    NavigationBar::setAppearanceTintColor(QColor(0x18, 0xB4, 0xED));
    NavigationBar fresh;
    EXPECT_EQ(fresh.tintColor(), QColor(0x18, 0xB4, 0xED));
    EXPECT_EQ(tinted.tintColor(), QColor(Qt::red));
    // An invalid colour clears the app-wide tint. The existing bar must change back too, so it
    // cannot have kept the colour it was created under.
    NavigationBar::setAppearanceTintColor(QColor());
    EXPECT_EQ(fresh.tintColor(), platformTint);
}
