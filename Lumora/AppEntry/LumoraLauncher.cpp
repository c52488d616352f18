#include "LumoraLauncher.h"

#include "AppDelegate.h"
#include "KVAppComposition.h"
#include "CustomFont.h"
#include "KVDatabaseManager.h"
#include "KVLocalizedHelper.h"
#include "KVNetworkAgent.h"
#include "LumoraScreenshotPng.h"

#include <LocalPushEngine.h>
#include <platform/Application.h>
#include <platform/Clock.h>
#include <platform/Bundle.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/FileOpenPanel.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/Label.h>
#include <platform/ui/TabBar.h>
#include <platform/ui/TabBarController.h>
#include <platform/ui/Window.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QEvent>
#include <QFileInfo>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <cstdio>
#include <optional>
#include <thread>

namespace {
// A drag of --drag-until-text: the finger moves for this long, then rests before it lifts, so
// that the content stops where the finger left it (no fling that would carry a text past).
constexpr double kDragUntilTextSeconds = 1.0;
constexpr double kDragUntilTextRest = 0.2;
} // namespace

LumoraOptions parseLumoraOptions(const QStringList &arguments)
{
    LumoraOptions options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lumora: calls and chats with human interpreters"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption quitAfter(QStringLiteral("quit-after"),
                                       QStringLiteral("Quit after SECONDS."), QStringLiteral("SECONDS"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save the window as PNG to FILE before quitting."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption firstFrame(QStringLiteral("report-first-frame"),
                                        QStringLiteral("Print a line once the tab bar has drawn its first frame."));
    const QCommandLineOption openNotification(
        QStringLiteral("open-notification"),
        QStringLiteral("Once launched, tap a notification routed to ROUTE (a route as JSON)."), QStringLiteral("ROUTE"));
    parser.addOption(quitAfter);
    parser.addOption(screenshot);
    parser.addOption(firstFrame);
    const QCommandLineOption tab(QStringLiteral("tab"), QStringLiteral("Once launched, tap the tab bar item INDEX."),
                                 QStringLiteral("INDEX"));
    const QCommandLineOption tap(QStringLiteral("tap"),
                                 QStringLiteral("Once launched, tap the window at X,Y (points; repeatable)."),
                                 QStringLiteral("X,Y"));
    const QCommandLineOption tapText(QStringLiteral("tap-text"),
                                     QStringLiteral("Once launched, tap the control showing TEXT (as given or as the "
                                                    "interface language writes it; repeatable)."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption hold(QStringLiteral("hold"),
                                  QStringLiteral("Once launched, hold a finger on the window at X,Y for SECONDS "
                                                 "(a long press; 1 unless given; repeatable)."),
                                  QStringLiteral("X,Y[,SECONDS]"));
    const QCommandLineOption drag(QStringLiteral("drag"),
                                  QStringLiteral("Once launched, drag a finger on the window from X,Y to X2,Y2 in "
                                                 "SECONDS (0.3 unless given; repeatable)."),
                                  QStringLiteral("X,Y,X2,Y2[,SECONDS]"));
    const QCommandLineOption dragUntilText(
        QStringLiteral("drag-until-text"),
        QStringLiteral("Once launched, drag slowly from X,Y to X2,Y2 again and again until a control shows TEXT "
                       "(as --tap-text finds it; at most 20 drags; repeatable)."),
        QStringLiteral("X,Y,X2,Y2,TEXT"));
    const QCommandLineOption key(QStringLiteral("key"),
                                 QStringLiteral("Once launched, press the key NAME on the keyboard (as Qt names it, "
                                                "e.g. Print; repeatable)."),
                                 QStringLiteral("NAME"));
    const QCommandLineOption type(QStringLiteral("type"),
                                  QStringLiteral("Once launched, type TEXT into the input being edited (repeatable; "
                                                 "a line break is the return key)."),
                                  QStringLiteral("TEXT"));
    const QCommandLineOption pickFile(QStringLiteral("pick-file"),
                                      QStringLiteral("Answer the next file dialog with PATH (repeatable; \"\" cancels)."),
                                      QStringLiteral("PATH"));
    parser.addOption(openNotification);
    parser.addOption(pickFile);
    parser.addOption(tab);
    parser.addOption(tap);
    parser.addOption(tapText);
    parser.addOption(hold);
    parser.addOption(drag);
    parser.addOption(dragUntilText);
    parser.addOption(key);
    parser.addOption(type);
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    if (parser.isSet(help)) {
        options.helpText = parser.helpText();
        return options;
    }
    if (parser.isSet(quitAfter)) {
        bool ok = false;
        options.quitAfterSeconds = parser.value(quitAfter).toDouble(&ok);
        if (!ok || options.quitAfterSeconds < 0)
            options.error = QStringLiteral("--quit-after needs a number of seconds");
    }
    options.screenshotPath = parser.value(screenshot);
    options.reportFirstFrame = parser.isSet(firstFrame);
    options.openNotificationRoute = parser.value(openNotification);
    for (const QString &path : parser.values(pickFile)) {
        if (!path.isEmpty() && !QFileInfo(path).isFile()) {
            options.error = QStringLiteral("--pick-file: no such file: %1").arg(path);
            break;
        }
        options.pickedFiles.append(path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath());
    }
    if (parser.isSet(tab)) {
        bool ok = false;
        options.tapTabIndex = parser.value(tab).toInt(&ok);
        if (!ok || options.tapTabIndex < 0)
            options.error = QStringLiteral("--tab needs an item index (0, 1, ...)");
    }
    // Taps and typing interleave as given: the parser keeps each option's values in order, the
    // arguments tell which option came when.
    const QStringList tapValues = parser.values(tap);
    const QStringList holdValues = parser.values(hold);
    const QStringList dragValues = parser.values(drag);
    const QStringList keyValues = parser.values(key);
    const QStringList typeValues = parser.values(type);
    const QStringList tapTextValues = parser.values(tapText);
    const QStringList dragUntilTextValues = parser.values(dragUntilText);
    qsizetype nextTap = 0, nextHold = 0, nextDrag = 0, nextKey = 0, nextType = 0, nextTapText = 0, nextDragUntil = 0;
    const auto isOption = [](const QString &argument, QLatin1String name) {
        return argument == name || argument.startsWith(name + QLatin1Char('='));
    };
    for (const QString &argument : arguments.mid(1)) {
        if (isOption(argument, QLatin1String("--type")) && nextType < typeValues.size()) {
            options.steps.append({false, {}, typeValues.at(nextType++)});
            continue;
        }
        if (isOption(argument, QLatin1String("--tap-text")) && nextTapText < tapTextValues.size()) {
            LumoraOptions::Step step{true, {}, {}};
            step.tapText = tapTextValues.at(nextTapText++).trimmed();
            if (step.tapText.isEmpty()) {
                options.error = QStringLiteral("--tap-text needs the text of a control");
                break;
            }
            options.steps.append(step);
            continue;
        }
        if (isOption(argument, QLatin1String("--drag-until-text")) && nextDragUntil < dragUntilTextValues.size()) {
            // The text is what follows the fourth comma, commas and all.
            const QStringList parts = dragUntilTextValues.at(nextDragUntil++).split(QLatin1Char(','));
            bool ok = parts.size() >= 5;
            double v[4] = {0, 0, 0, 0};
            for (qsizetype i = 0; ok && i < 4; ++i)
                v[i] = parts.at(i).toDouble(&ok);
            const QString text = ok ? parts.mid(4).join(QLatin1Char(',')).trimmed() : QString();
            if (!ok || text.isEmpty() || QPointF(v[0], v[1]) == QPointF(v[2], v[3])) {
                options.error = QStringLiteral("--drag-until-text needs two points and a text as X,Y,X2,Y2,TEXT");
                break;
            }
            LumoraOptions::Step step{true, QPointF(v[0], v[1]), {}, kDragUntilTextSeconds, QPointF(v[2], v[3])};
            step.tapText = text;
            step.dragUntilText = true;
            options.steps.append(step);
            continue;
        }
        if (isOption(argument, QLatin1String("--key")) && nextKey < keyValues.size()) {
            const QKeySequence sequence = QKeySequence::fromString(keyValues.at(nextKey++));
            if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown) {
                options.error = QStringLiteral("--key needs a key's name, such as Print");
                break;
            }
            LumoraOptions::Step step{false, {}, {}};
            step.key = sequence[0].key();
            options.steps.append(step);
            continue;
        }
        if (isOption(argument, QLatin1String("--drag")) && nextDrag < dragValues.size()) {
            const QStringList parts = dragValues.at(nextDrag++).split(QLatin1Char(','));
            bool ok = parts.size() == 4 || parts.size() == 5;
            double v[5] = {0, 0, 0, 0, 0.3};
            for (qsizetype i = 0; ok && i < parts.size(); ++i)
                v[i] = parts.at(i).toDouble(&ok);
            if (!ok || v[4] <= 0 || v[4] > 60) {
                options.error = QStringLiteral("--drag needs two points as X,Y,X2,Y2 and at most 60 seconds");
                break;
            }
            options.steps.append({true, QPointF(v[0], v[1]), {}, v[4], QPointF(v[2], v[3])});
            continue;
        }
        const bool isTap = isOption(argument, QLatin1String("--tap")) && nextTap < tapValues.size();
        const bool isHold = isOption(argument, QLatin1String("--hold")) && nextHold < holdValues.size();
        if (!isTap && !isHold)
            continue;
        const QStringList parts = (isTap ? tapValues.at(nextTap++) : holdValues.at(nextHold++)).split(QLatin1Char(','));
        bool okX = false, okY = false, okSeconds = true;
        const double x = parts.value(0).toDouble(&okX), y = parts.value(1).toDouble(&okY);
        const double seconds = isHold && parts.size() == 3 ? parts.at(2).toDouble(&okSeconds) : 1.0;
        const bool shaped = isTap ? parts.size() == 2 : parts.size() == 2 || parts.size() == 3;
        if (!shaped || !okX || !okY || !okSeconds || seconds <= 0 || seconds > 60) {
            options.error = isTap ? QStringLiteral("--tap needs a point as X,Y")
                                  : QStringLiteral("--hold needs a point as X,Y and at most 60 seconds");
            break;
        }
        options.steps.append({true, QPointF(x, y), {}, isHold ? seconds : 0, std::nullopt});
    }
    return options;
}

namespace {

constexpr double kOpenNotificationDelay = 0.5;
constexpr double kTapInterval = 0.7;
constexpr double kTapTextPoll = 0.1;
constexpr double kTapTextWaitSeconds = 5;

// Prints the first-frame line once, when the watched widget first paints.
class FirstFrameReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            // Printed after this paint has finished.
            platform::mainQueue().async([] {
                std::printf("lumora: first frame\n");
                std::fflush(stdout);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_reported = false;
};

// Each event of a finger carries a time of its own, as the window system's do: the gestures
// tell a new touch from the same one handed on to a parent by it.
ulong nextTouchTimestamp()
{
    static ulong last = 0;
    last = std::max<ulong>(last + 1, ulong(platform::Clock::nowMs()));
    return last;
}

// A press or release at a point of the widget, as a finger's arrives.
void touchWidget(QWidget *target, QPointF at, QEvent::Type type)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    event.setTimestamp(nextTouchTimestamp());
    QCoreApplication::sendEvent(target, &event);
}

// A press, move or release at a point of the app's window, delivered as the window system
// delivers a finger's: to the window, which finds the widget and keeps the press's grab.
void touchWindow(QWidget *window, QPointF at, QEvent::Type type)
{
    QWindow *handle = window->windowHandle();
    if (!handle)
        return;
    QMouseEvent event(type, at, at, window->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    event.setTimestamp(nextTouchTimestamp());
    QCoreApplication::sendEvent(handle, &event);
}

void tapWidget(QWidget *target, QPointF at)
{
    touchWidget(target, at, QEvent::MouseButtonPress);
    touchWidget(target, at, QEvent::MouseButtonRelease);
}

// Key presses as the machine's keyboard gives them, into the text input that is first
// responder (its editor); a line break is the return key.
void typeIntoFirstResponder(const QString &text)
{
    platform::TextInput *input = platform::Keyboard::shared().firstResponder();
    QWidget *view = input ? input->inputWidget() : nullptr;
    QWidget *target = view && view->focusProxy() ? view->focusProxy() : view;
    if (!target) {
        std::fprintf(stderr, "Lumora: --type: no input is being edited\n");
        return;
    }
    for (const QChar c : text) {
        const bool isReturn = c == QLatin1Char('\n');
        const int key = isReturn ? Qt::Key_Return : 0;
        const QString typed = isReturn ? QStringLiteral("\r") : QString(c);
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, typed);
            QCoreApplication::sendEvent(target, &event);
        }
    }
}

} // namespace

std::optional<QPointF> pointShowingText(QWidget *window, const QString &text)
{
    const QString localized = KVLocalizedHelper::shared().localizedStringForKey(text);
    std::optional<QPointF> found;
    for (platform::Label *label : window->findChildren<platform::Label *>()) {
        const QString shown = label->text().trimmed();
        if ((shown != text && shown != localized.trimmed()) || !label->isVisibleTo(window))
            continue;
        const QRectF drawn = label->textRect().intersected(QRectF(label->rect()));
        if (drawn.isEmpty())
            continue;
        const QPointF centre = QPointF(label->mapTo(window, QPoint(0, 0))) + drawn.center();
        if (!QRectF(window->rect()).contains(centre))
            continue;
        // Only a text on top: what a finger there reaches is the label or the control that
        // holds it (a button's title lets touches through to its button).
        QWidget *under = window->childAt(centre.toPoint());
        bool reached = false;
        for (QWidget *view = label; view && !reached; view = view->parentWidget())
            reached = view == under;
        if (reached)
            found = centre; // the last one made lies above those before it
    }
    return found;
}

std::optional<QPointF> pointShowingAnyText(QWidget *window, const QString &texts)
{
    for (const QString &text : texts.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (const std::optional<QPointF> point = pointShowingText(window, text.trimmed()))
            return point;
    }
    return std::nullopt;
}

namespace {

// A finger pressed at `from`, moved to `to` over `moveSeconds` (a move every 16 ms), resting
// there `restSeconds`, then lifted: through the window, as a finger's.
void moveFinger(QWidget *window, QPointF from, QPointF to, double moveSeconds, double restSeconds)
{
    QPointer<QWidget> shown(window);
    touchWindow(window, from, QEvent::MouseButtonPress);
    const int moves = from != to ? qMax(1, int(moveSeconds / 0.016)) : 0;
    for (int i = 1; i <= moves; ++i) {
        const QPointF at = from + (to - from) * (double(i) / moves);
        platform::mainQueue().after(moveSeconds * i / moves, [shown, at] {
            if (shown)
                touchWindow(shown, at, QEvent::MouseMove);
        });
    }
    platform::mainQueue().after(moveSeconds + restSeconds, [shown, to] {
        if (shown)
            touchWindow(shown, to, QEvent::MouseButtonRelease);
    });
}

// Does one step on the window; false when a tap by text finds nothing showing its text yet.
bool performStep(QWidget *window, const LumoraOptions::Step &step)
{
    if (step.key) {
        // As the machine's keyboard gives it: to the window, which hands it to what has
        // the focus.
        if (QWindow *handle = window->windowHandle()) {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(type, step.key, Qt::NoModifier);
                QCoreApplication::sendEvent(handle, &event);
            }
        }
        return true;
    }
    if (!step.isTap) {
        typeIntoFirstResponder(step.text);
        return true;
    }
    if (step.holdSeconds <= 0) {
        QPointF point = step.point;
        if (!step.tapText.isEmpty()) {
            const std::optional<QPointF> shown = pointShowingAnyText(window, step.tapText);
            if (!shown)
                return false;
            point = *shown;
        }
        QWidget *found = window->childAt(point.toPoint());
        QWidget *target = found ? found : window;
        tapWidget(target, target->mapFrom(window, point));
        return true;
    }
    // A hold is a finger that rests where it was pressed.
    moveFinger(window, step.point, step.dragTo.value_or(step.point), step.holdSeconds, 0);
    return true;
}

using Steps = std::shared_ptr<const QList<LumoraOptions::Step>>;

// Runs the steps one after another: each comes kTapInterval after the one before has ended (a
// hold or drag once its finger is lifted). A tap by its text waits for the text to show, for a
// while: the screen it is on may still be coming in on a busy machine. A drag until a text shows
// looks for it before each of its drags. `tries`: the polls a tap by text has made, the drags a
// drag until a text has. `done` runs once the last step has had its interval.
void runSteps(QPointer<QWidget> window, Steps steps, qsizetype index, double delay, std::function<void()> done,
              int tries = 0)
{
    if (index >= steps->size()) {
        if (done)
            platform::mainQueue().after(delay, std::move(done));
        return;
    }
    platform::mainQueue().after(delay, [window, steps, index, tries, done = std::move(done)]() mutable {
        if (!window)
            return;
        const LumoraOptions::Step &step = steps->at(index);
        if (step.dragUntilText) {
            if (pointShowingAnyText(window, step.tapText)) {
                runSteps(window, steps, index + 1, kTapInterval, std::move(done));
                return;
            }
            if (tries < LumoraOptions::kDragsUntilText) {
                moveFinger(window, step.point, *step.dragTo, kDragUntilTextSeconds, kDragUntilTextRest);
                runSteps(window, steps, index, kDragUntilTextSeconds + kDragUntilTextRest + kTapInterval, std::move(done),
                         tries + 1);
                return;
            }
            std::fprintf(stderr, "Lumora: --drag-until-text: nothing on screen shows \"%s\" after %d drags\n",
                         qPrintable(step.tapText), LumoraOptions::kDragsUntilText);
            runSteps(window, steps, index + 1, kTapInterval, std::move(done));
            return;
        }
        if (!performStep(window, step)) {
            if (tries < qRound(kTapTextWaitSeconds / kTapTextPoll)) {
                runSteps(window, steps, index, kTapTextPoll, std::move(done), tries + 1);
                return;
            }
            std::fprintf(stderr, "Lumora: --tap-text: nothing on screen shows \"%s\"\n", qPrintable(step.tapText));
        }
        runSteps(window, steps, index + 1, kTapInterval + step.holdSeconds, std::move(done));
    });
}

} // namespace

void runLumoraSteps(QWidget *window, const QList<LumoraOptions::Step> &steps, double delay, std::function<void()> done)
{
    if (steps.isEmpty()) {
        if (done)
            done();
        return;
    }
    runSteps(QPointer<QWidget>(window), std::make_shared<const QList<LumoraOptions::Step>>(steps), 0, delay,
             std::move(done));
}

bool saveLumoraScreenshot(QWidget *widget, const QString &path)
{
    return writeLumoraScreenshotPng(widget->grab().toImage(), path);
}

namespace {

// The pictures the first frame draws at their own size: the tab bar's items and the home screen's
// call panel (its call button draws its own at the button's size).
const char *const kFirstFramePictures[] = {
    "icon_homepage_bottom_layer",
    "icon_common_tranlate_bridge",
    "icon_tabbar_home_normal",
    "icon_tabbar_home_selected",
    "icon_tabbar_mine_normal",
    "icon_tabbar_mine_selected",
};

// Reads, on a thread of its own, what the first frame will read while this thread registers the
// fonts and runs the delegate's first steps: the file of the stored accounts (opened as the tab
// bar's restore opens it), the interface language's string table and the first frame's pictures.
// Each lands where its reader keeps it (an opening under way is waited for; a table or picture
// asked for first here is read again there, once). Nobody waits for it but the loop's end.
std::thread readAheadForFirstFrame(KVLocalizedHelper &strings)
{
    QString stringTable;
    // Only a language already stored: choosing one on the first run stores it and announces it.
    if (!strings.currentLanguage().isEmpty())
        stringTable = platform::Bundle::main().pathForResource(strings.displayedLanguage(),
                                                               QStringLiteral("lproj"));
    return std::thread([stringTable] {
        KVDatabaseManager::sharedManager().commonDatabase();
        if (!stringTable.isEmpty())
            platform::Bundle(stringTable).localizedString(QString(), QString());
        const platform::Bundle bundle = platform::Bundle::main();
        for (const char *name : kFirstFramePictures)
            bundle.imageNamed(QString::fromLatin1(name));
    });
}

// The launch and the loop. A screenshot asked for is taken when the time is up and written on a
// thread of its own (`screenshot`) while the loop ends and the app is taken down.
int runLaunched(const LumoraOptions &options, std::optional<LumoraScreenshotWriter> &screenshot)
{
    KVAppComposition::install();
    const KVScreenLinks links = KVAppComposition::screenLinks();
    std::thread readAhead = readAheadForFirstFrame(links.strings);
    // The brand fonts, before anything draws text.
    registerCustomFonts();

    const KVAppPushLinks pushLinks = KVAppComposition::pushLinks();
    AppDelegate delegate(links, pushLinks);
    FirstFrameReporter firstFrame;
    auto &application = links.application;
    for (const QString &path : options.pickedFiles)
        platform::FileOpenPanel::enqueueAnswer(path.isEmpty() ? QStringList() : QStringList{path});
    delegate.didFinishLaunchingWithOptions();
    platform::Window *window = delegate.window();
    // The HTTP agent clears the partial downloads a killed run left behind as it is made, before
    // its first download: made once the first frame is drawn (or by a download coming first).
    window->afterFirstFrame([] { KVNetworkAgent::sharedAgent(); });
    if (options.reportFirstFrame) {
        if (auto *tabBar = qobject_cast<platform::TabBarController *>(window->rootViewController()))
            tabBar->tabBar()->installEventFilter(&firstFrame);
    }
    application.finishLaunching();
    application.becomeActive();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&application] { application.terminate(); });

    auto finish = [&] {
        if (!options.screenshotPath.isEmpty())
            screenshot.emplace(window->grab().toImage(), options.screenshotPath);
        // The loop still handles what is queued before it ends; a frame of the window pending
        // then (after --quit-after 0 the screenshot comes before the first one) is not drawn for
        // nothing.
        window->setUpdatesEnabled(false);
        QCoreApplication::exit(0);
    };
    if (!options.openNotificationRoute.isEmpty()) {
        // Tapped once the launch has settled (the stored account restored, the tab bar shown).
        const QJsonObject payload{
            {QStringLiteral("aps"),
             QJsonObject{{QStringLiteral("kvPush"), QJsonObject{{QStringLiteral("pushUrl"), options.openNotificationRoute}}}}}};
        platform::mainQueue().after(kOpenNotificationDelay, [payload, &engine = pushLinks.engine] {
            engine.open(push::Notification{QStringLiteral("lumora-run"), {}, {}, payload});
        });
    }
    // Taps, holds and drags on whatever widget is under the point when each comes; typing into
    // the input being edited then.
    // The run quits once its time is up and its steps are done, whichever comes later: a walk on
    // a busy machine takes longer than the time it was given, and ends all the same.
    auto quitWhenBoth = [finish, stepsLeft = std::make_shared<int>(options.quitAfterSeconds >= 0 ? 2 : -1)] {
        if (--*stepsLeft == 0)
            finish();
    };
    runLumoraSteps(window, options.steps, kOpenNotificationDelay + kTapInterval, quitWhenBoth);
    if (options.tapTabIndex >= 0) {
        // A tap as the user's: the tab bar's sign-in gate decides, as it does for a finger.
        platform::mainQueue().after(kOpenNotificationDelay, [window, index = options.tapTabIndex] {
            auto *tabBar = qobject_cast<platform::TabBarController *>(window->rootViewController());
            if (!tabBar || index >= tabBar->viewControllers().size())
                return;
            tapWidget(tabBar->tabBar(), tabBar->tabBar()->itemFrame(index).center());
        });
    }
    if (options.quitAfterSeconds >= 0)
        platform::mainQueue().after(options.quitAfterSeconds, quitWhenBoth);
    const int code = QApplication::exec();
    readAhead.join();
    return code;
}

} // namespace

int runLumora(const LumoraOptions &options)
{
    std::optional<LumoraScreenshotWriter> screenshot;
    int code = runLaunched(options, screenshot);
    // Waiting, this thread deflates what is left of the picture.
    if (screenshot && !screenshot->wait()) {
        std::fprintf(stderr, "Lumora: could not write %s\n", qPrintable(options.screenshotPath));
        code = 1;
    }
    return code;
}
