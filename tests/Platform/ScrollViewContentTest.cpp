// The scroll view's content subviews: their rectangles are followed for as long as they live.
#include <platform/ui/ScrollView.h>

#include <gtest/gtest.h>

#include <QWidget>

using platform::ScrollView;

namespace {
struct Probe : QWidget {
    int destroyedReceivers() const { return receivers(SIGNAL(destroyed(QObject *))); }
};
} // namespace

// A subview placed, forgotten and placed again, as a reused cell is, is followed by one
// connection, and its rectangle goes when it does.
TEST(ScrollViewContent, ASubviewPlacedAgainIsFollowedOnceAndForgottenWhenItGoes)
{
    ScrollView scroll;
    auto *probe = new Probe;
    for (int i = 0; i < 10; ++i) {
        scroll.setContentGeometry(probe, QRectF(0, i * 10, 50, 10));
        scroll.forgetContentGeometry(probe);
    }
    scroll.setContentGeometry(probe, QRectF(0, 0, 50, 10));
    scroll.setContentGeometry(probe, QRectF(0, 10, 50, 10));
    EXPECT_EQ(probe->destroyedReceivers(), 1);
    EXPECT_EQ(scroll.contentGeometry(probe), QRectF(0, 10, 50, 10));
    const QWidget *gone = probe;
    delete probe;
    EXPECT_EQ(scroll.contentGeometry(const_cast<QWidget *>(gone)), QRectF());
}
