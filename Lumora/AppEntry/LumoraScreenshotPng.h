#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <thread>

// Writes an opaque picture (a window's grab) as a PNG file made for speed, on a thread of its
// own started at once: every row with the same cheap filter, deflated at the quickest level a
// band of rows at a time. A thread that waits for the file deflates bands as well meanwhile
// (a screenshot run waits for the file before it ends). The pixels are what any PNG writer keeps.
// Other pictures (with alpha, a colour space or texts) go through Qt's writer.
class LumoraScreenshotWriter {
public:
    LumoraScreenshotWriter(QImage image, QString path);
    ~LumoraScreenshotWriter(); // waits for the file
    LumoraScreenshotWriter(const LumoraScreenshotWriter &) = delete;
    LumoraScreenshotWriter &operator=(const LumoraScreenshotWriter &) = delete;

    // Takes bands still to deflate, then waits for the file: false when it cannot be written.
    // The thread that made the writer; once.
    bool wait();

private:
    struct State;
    std::shared_ptr<State> m_state;
    bool m_result = false; // written by the thread, read after it is joined
    std::thread m_thread;
};

// The same, the calling thread taking part. Any thread.
bool writeLumoraScreenshotPng(const QImage &image, const QString &path);
