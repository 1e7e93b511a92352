#include "platform/view/render_view.hpp"

#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace raymeter;

namespace {

// 160 x 90, the left half red and the right half blue.
QImage halves(QImage::Format format) {
    QImage image(160, 90, format);
    image.fill(Qt::blue);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width() / 2; ++x) {
            image.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    return image;
}

} // namespace

// A frame composed on the host is shown as the view's own: kept as a copy in RGB32, counted,
// and letterboxed in a widget of another shape.
TEST(RenderViewPresent, ShowsACopyLetterboxedAndCountsIt) {
    RenderView view(nullptr, QRect(0, 0, 400, 100));
    QSignalSpy presented(&view, &RenderView::framePresented);
    view.present(QImage());
    EXPECT_EQ(view.framesPresented(), 0u);
    EXPECT_TRUE(view.lastImage().isNull());

    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        SCOPED_TRACE(int(format));
        QImage frame = halves(format);
        view.present(frame);
        frame.fill(Qt::green); // the caller's next frame in the same memory
        ASSERT_EQ(view.lastImage().size(), QSize(160, 90));
        EXPECT_EQ(view.lastImage().format(), QImage::Format_RGB32);
        EXPECT_EQ(view.lastImage().pixel(10, 45), qRgb(255, 0, 0));
        EXPECT_EQ(view.lastImage().pixel(150, 45), qRgb(0, 0, 255));
    }
    EXPECT_EQ(view.framesPresented(), 2u);
    EXPECT_EQ(presented.count(), 2);

    // 16:9 in a 4:1 widget: full height in the middle, black bars at the sides.
    const QImage shown = view.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(400, 100) * view.devicePixelRatioF());
    const QRect target = RenderView::letterboxed(QSize(400, 100), QSize(160, 90));
    EXPECT_EQ(target.height(), 100);
    EXPECT_NEAR(target.center().x(), 200, 1);
    EXPECT_EQ(shown.pixel(5, 50), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(395, 50), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(target.left() + 20, 50), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(target.right() - 20, 50), qRgb(0, 0, 255));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
