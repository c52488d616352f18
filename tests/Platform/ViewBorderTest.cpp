// A view's border lies along its outline, over what the view draws (a button's picture too).
#include <platform/ui/Button.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <QImage>

namespace {
QImage render(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}
} // namespace

TEST(ViewBorderTest, BorderIsDrawnInsideTheOutlineAndOverPictures)
{
    platform::View view;
    view.resize(40, 20);
    view.setBackgroundColor(Qt::white);
    EXPECT_EQ(render(&view).pixelColor(0, 10), QColor(Qt::white)) << "no border by default";
    view.setBorderWidth(2);
    view.setBorderColor(Qt::red);
    QImage image = render(&view);
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(1, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(2, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(39, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::white));

    platform::Button button;
    button.resize(40, 20);
    QImage green(4, 4, QImage::Format_ARGB32);
    green.fill(Qt::green);
    button.setBackgroundImage(green);
    button.setBorderWidth(2);
    button.setBorderColor(Qt::blue);
    image = render(&button);
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::green));
}
