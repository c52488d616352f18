// The phone's screenshot keys in the stand-in: the Print key in the app's window (from what has
// the focus there, or from a layer over it) tells the app once; other keys, held-down repeats
// and the program's own pictures of its windows do not.
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/View.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

using namespace platform;

TEST(ScreenshotKey, ThePrintKeyInTheAppsWindowPostsTheScreenshotNotificationOnce)
{
    Window window;
    window.makeKeyAndVisible();
    auto *content = new View(&window);
    content->show();
    Window layer(&window); // a layer of the same screen, as the call window is
    layer.setFrame(QRectF(0, 0, 100, 100));
    layer.show();
    auto *inLayer = new View(&layer);
    inLayer->show();

    int posted = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(ApplicationUserDidTakeScreenshotNotification,
                                                    [&](const Notification &) { ++posted; }, &owner);
    struct Press {
        const char *what;
        QWidget *target;
        int key;
        bool autoRepeat;
        int posts;
    };
    const Press presses[] = {
        {"the window", &window, Qt::Key_Print, false, 1},
        {"a view in it", content, Qt::Key_Print, false, 1},
        {"a view in a layer", inLayer, Qt::Key_Print, false, 1},
        {"the layer itself", &layer, Qt::Key_Print, false, 1},
        {"held down", &window, Qt::Key_Print, true, 0},
        {"another key", &window, Qt::Key_S, false, 0},
    };
    for (const Press &p : presses) {
        SCOPED_TRACE(p.what);
        posted = 0;
        QKeyEvent event(QEvent::KeyPress, p.key, Qt::NoModifier, QString(), p.autoRepeat);
        QCoreApplication::sendEvent(p.target, &event);
        EXPECT_EQ(posted, p.posts);
    }
    // The program's own pictures, taken after a press that did post, post nothing.
    posted = 0;
    const QImage shot = testsupport::screenshot(&window, "screenshot-key");
    testsupport::drainEvents();
    EXPECT_FALSE(shot.isNull());
    EXPECT_EQ(posted, 0);
}
