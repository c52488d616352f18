// The program's --screenshot file: written quickly, but the picture must be exactly what the
// window shows (a lossy or wrongly converted file would make every screenshot check lie).
#include "LumoraLauncher.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// Fine gradients, text and sharp edges: content that a lossy writer or a colour-depth
// conversion would change.
class Busy final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(12, 200, 97));
        gradient.setColorAt(0.5, QColor(250, 250, 251));
        gradient.setColorAt(1, QColor(33, 7, 190));
        p.fillRect(rect(), gradient);
        p.setPen(QColor(229, 229, 229));
        for (int x = 0; x < width(); x += 3)
            p.drawLine(x, 0, x, height() / 3);
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("首页 Home 123"));
    }
};

} // namespace

TEST(LauncherScreenshotTest, TheFileHoldsExactlyTheWindowsPixels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QSize size : {QSize(375, 812), QSize(1, 1), QSize(201, 77)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        Busy widget;
        widget.resize(size);
        const QString path = dir.filePath(QStringLiteral("shot.png"));
        QFile::remove(path);
        ASSERT_TRUE(saveLumoraScreenshot(&widget, path));
        const QImage saved(path);
        ASSERT_FALSE(saved.isNull());
        const QImage shown = widget.grab().toImage();
        EXPECT_EQ(saved.size(), shown.size());
        EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), shown.convertToFormat(QImage::Format_RGB32));
    }
}

TEST(LauncherScreenshotTest, AFileThatCannotBeWrittenIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QWidget widget;
    widget.resize(20, 20);
    EXPECT_FALSE(saveLumoraScreenshot(&widget, dir.filePath(QStringLiteral("no/such/folder/shot.png"))));
}
