// The start-up benchmark's baseline: a bare Qt program that shows a phone-sized window
// (375 x 812, the phone stand-in's screen) and nothing else. It answers the app's own launch
// options, so both are started and timed the same way:
//   --report-first-frame   prints "lumora: first frame" once the window has drawn its first frame
//   --screenshot FILE      saves the window as PNG before quitting
//   --quit-after SECONDS   quits after SECONDS
#include <QApplication>
#include <QCommandLineParser>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
class FirstFrameReporter : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            // Printed after this paint has finished, as the app does.
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    std::printf("lumora: first frame\n");
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_reported = false;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption quitAfter(QStringLiteral("quit-after"), QStringLiteral("Quit after SECONDS."),
                                       QStringLiteral("SECONDS"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Save the window as PNG."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption firstFrame(QStringLiteral("report-first-frame"), QStringLiteral("Print the first frame."));
    parser.addOption(quitAfter);
    parser.addOption(screenshot);
    parser.addOption(firstFrame);
    parser.process(app);

    QWidget window;
    window.setFixedSize(375, 812);
    FirstFrameReporter reporter;
    if (parser.isSet(firstFrame))
        window.installEventFilter(&reporter);
    window.show();

    int exitCode = 0;
    if (parser.isSet(quitAfter)) {
        const int ms = int(parser.value(quitAfter).toDouble() * 1000);
        QTimer::singleShot(ms, &app, [&] {
            if (parser.isSet(screenshot) && !window.grab().save(parser.value(screenshot), "PNG"))
                exitCode = 1;
            QCoreApplication::exit(exitCode);
        });
    }
    const int loopCode = QApplication::exec();
    return exitCode ? exitCode : loopCode;
}
