#pragma once

// What the file picker's tests share: a signed-in user for the files folder, a window with a
// screen to present from, the file panel's answers cleared, and the document manager's blocks
// and settings put back after each test.
#include "TestSupport.h"

#include "KVDocumentManager.h"
#include "KVFileManagerHelper.h"
#include "KVFileManagerHelperDelegate.h"
#include "KVFilePickerController.h"
#include "KVNavigationController.h"

#include <platform/ui/Animation.h>
#include <platform/ui/FileOpenPanel.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/TabBar.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

class FilePickerUser : public KVFileManagerHelperDelegate {
public:
    std::optional<qint32> fileManagerCurrentUserUid() override { return 4242; }
};

// Every result and failure of the document manager, in order.
struct DocumentResults {
    struct Copy {
        QString path, name;
        qint64 size = 0;
    };
    QList<Copy> copies;
    QList<KVDocumentPickFailure> failures;
    int events() const { return int(copies.size() + failures.size()); }
};

class FilePickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVFileManagerHelper::shared().setDelegate(&user);
        platform::FileOpenPanel::clearAnswers();
        root = new platform::ViewController;
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }
    void TearDown() override
    {
        KVDocumentManager &manager = KVDocumentManager::shared();
        manager.setDocumentPickerFinishBlock({});
        manager.setDocumentPickerFailureBlock({});
        manager.setDisplayTintColor(QColor());
        manager.setMaxDocumentBytes(KVDocumentManager::kDefaultMaxDocumentBytes);
        platform::NavigationBar::setAppearanceTintColor(QColor());
        platform::TabBar::setAppearanceTranslucent(true);
        platform::FileOpenPanel::clearAnswers();
        platform::Animation::setAnimationsEnabled(false);
        KVFileManagerHelper::shared().setDelegate(nullptr);
    }

    static QString filesFolder() { return KVFileManagerHelper::fileDirectoryPathOfCurrentUser(); }
    // A file outside the app's folders, as the user would pick one.
    static QString writeOutside(const QString &name, const QByteArray &bytes)
    {
        const QString folder = testsupport::testHome() + QStringLiteral("/elsewhere");
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QStringList filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    FilePickerUser user;
    platform::Window window;
    platform::ViewController *root = nullptr;
};
