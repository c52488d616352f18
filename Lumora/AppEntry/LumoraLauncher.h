#pragma once

#include <QList>
#include <functional>
#include <optional>
#include <QPointF>
#include <QString>

// Options of the program's command line.
struct LumoraOptions {
    double quitAfterSeconds = -1; // --quit-after SECONDS
    QString screenshotPath;       // --screenshot FILE: the window as PNG, saved before quitting
    // --report-first-frame: prints "lumora: first frame" on standard output once the root tab bar
    // has drawn its first frame (the start-up benchmark waits for it).
    bool reportFirstFrame = false;
    // --open-notification ROUTE: once launched, the user taps a remote notification whose
    // payload carries ROUTE (a route as JSON text, e.g. {"page":"KVChatListController"}).
    QString openNotificationRoute;
    // --tab INDEX: once launched, the user taps that tab bar item (1: the mine tab).
    int tapTabIndex = -1;
    // --tap X,Y, --hold X,Y[,SECONDS], --drag X,Y,X2,Y2[,SECONDS] and --type TEXT (each
    // repeatable): after that, one by one in the order given, the user taps these window points,
    // holds a finger on them (a long press; 1 s unless given), drags a finger from one point to
    // another (0.3 s unless given) and types these texts into the input being edited (a line
    // break is the return key, which sends in a chat).
    struct Step {
        bool isTap = true;
        QPointF point;           // a tap's, hold's or drag's start
        QString text;            // typed
        double holdSeconds = 0;  // a hold's or drag's length; 0: a tap
        std::optional<QPointF> dragTo = {}; // a drag's end
        int key = 0;                        // --key NAME: a key pressed on the machine's keyboard
        // --tap-text TEXT: a tap on the control that shows TEXT, found when the step comes: TEXT
        // as it stands or, where the string tables have it, as the interface language writes
        // it (so `--tap-text 同意` taps "Agree" in English). "A|B|C": the first of these that
        // shows.
        QString tapText = {};
        // --drag-until-text X,Y,X2,Y2,TEXT: slow drags (point to dragTo) one after another until
        // a control shows tapText (matched as a tap by text matches it), at most kDragsUntilText.
        bool dragUntilText = false;
    };
    static constexpr int kDragsUntilText = 20;
    QList<Step> steps;
    // --pick-file PATH (repeatable): the file dialogs the run opens are answered with these paths,
    // one per dialog in the order given, as a user picking them would ("" cancels).
    QStringList pickedFiles;
    QString error;                // non-empty when the command line could not be read
    QString helpText;             // --help: what to print instead of running
};

LumoraOptions parseLumoraOptions(const QStringList &arguments);

class QWidget;
// The point of the window (its coordinates) at the middle of a text shown on top: a label whose
// text is `text`, or the interface language's text for that key; the topmost when several show
// it. None when nothing a finger could reach shows it.
std::optional<QPointF> pointShowingText(QWidget *window, const QString &text);
// The same for the first of several texts ("A|B|C", in that order) that shows.
std::optional<QPointF> pointShowingAnyText(QWidget *window, const QString &texts);
// Runs the steps on the window one after another, the first `delay` seconds from now, as the
// command line's --tap, --tap-text, --hold, --drag, --drag-until-text, --key and --type do (on the
// main queue, timed by the platform clock). A text that does not show is said on standard error
// and the steps go on. `done` (main thread) runs once the last step has ended and had the interval
// that would come before a next one; at once when there are none.
void runLumoraSteps(QWidget *window, const QList<LumoraOptions::Step> &steps, double delay,
                    std::function<void()> done = {});
// Saves what the widget shows as a PNG file (--screenshot); false when the file cannot be
// written. The pixels are the widget's own; the file is compressed for speed rather than size.
bool saveLumoraScreenshot(QWidget *widget, const QString &path);

// Runs the app on an existing QApplication: the app delegate launches it and the platform's
// lifecycle follows (launched, active; will-terminate when the loop ends). Answers the exit code.
int runLumora(const LumoraOptions &options);
