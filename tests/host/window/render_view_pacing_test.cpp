#include "platform/view/render_view.hpp"
#include "platform/view/render_view_delegate.hpp"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace raymeter;

namespace {

// Counts the frames the view asks for; draws nothing.
class CountingDelegate : public RenderViewDelegate {
  public:
    void draw(RenderView&) override { ++frames; }
    void drawableSizeWillChange(RenderView&, QSize size) override { sizes.push_back(size); }
    int frames = 0;
    std::vector<QSize> sizes;
};

} // namespace

TEST(RenderViewPacing, TicksAtThePreferredRateWhileHidden) {
    RenderView view(nullptr, QRect(0, 0, 160, 90));
    CountingDelegate delegate;
    view.setPreferredFramesPerSecond(60);
    EXPECT_EQ(view.framesPerSecond(), 60.0);
    QElapsedTimer clock;
    clock.start();
    view.setDelegate(&delegate);
    QTest::qWait(600);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    view.setDelegate(nullptr);
    ASSERT_FALSE(view.isVisible());
    // Never ahead of the schedule; a loaded machine may drop ticks, but not most of them.
    EXPECT_LE(delegate.frames, int(seconds * 60.0) + 1);
    EXPECT_GE(delegate.frames, 10);
    EXPECT_EQ(view.framesDrawn(), std::uint64_t(delegate.frames));

    // Without a delegate, or paused, nothing ticks.
    const int before = delegate.frames;
    QTest::qWait(100);
    EXPECT_EQ(delegate.frames, before);
    view.setDelegate(&delegate);
    view.setPaused(true);
    QTest::qWait(100);
    EXPECT_EQ(delegate.frames, before);
    view.setDelegate(nullptr);
}

TEST(RenderViewPacing, FollowsTheScreenRateByDefault) {
    RenderView view(nullptr, QRect(0, 0, 160, 90));
    EXPECT_EQ(view.preferredFramesPerSecond(), 0);
    EXPECT_GE(view.framesPerSecond(), 1.0);
    EXPECT_LE(view.framesPerSecond(), 1000.0);
}

TEST(RenderViewDrawable, SizeFollowsTheWidgetOnlyWhenAutoResizing) {
    RenderView view(nullptr, QRect(0, 0, 160, 90));
    CountingDelegate delegate;
    view.setPaused(true);
    view.setDelegate(&delegate);
    EXPECT_TRUE(view.autoResizeDrawable());
    view.show();
    view.resize(200, 100);
    EXPECT_EQ(view.drawableSize(), QSize(200, 100) * view.devicePixelRatioF());
    view.setAutoResizeDrawable(false);
    view.setDrawableSize(QSize(1280, 720));
    view.resize(300, 120);
    EXPECT_EQ(view.drawableSize(), QSize(1280, 720));
    ASSERT_FALSE(delegate.sizes.empty());
    EXPECT_EQ(delegate.sizes.back(), QSize(1280, 720));
    // Without a device no drawable can be made.
    EXPECT_FALSE(view.currentDrawable());
    EXPECT_EQ(view.framesSkipped(), 1u);
    view.setDelegate(nullptr);
}

// The 16:9 image keeps its shape in any widget shape: bars above and below a tall widget, at
// the sides of a wide one (full screen on 16:10 or 4:3, a free resize).
TEST(RenderViewLetterbox, KeepsTheImageShapeCentred) {
    const QSize image(1280, 720);
    struct Case {
        QSize area;
        QRect expected;
    };
    const Case cases[] = {
        {{1280, 720}, {0, 0, 1280, 720}},    // the image's own size
        {{1920, 1080}, {0, 0, 1920, 1080}},  // 16:9 full screen
        {{1920, 1200}, {0, 60, 1920, 1080}}, // 16:10: bars above and below
        {{1024, 768}, {0, 96, 1024, 576}},   // 4:3
        {{1600, 450}, {400, 0, 800, 450}},   // wide: bars at the sides
        {{641, 360}, {0, 0, 640, 360}},      // odd pixel left over
        {{0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const QRect r = RenderView::letterboxed(c.area, image);
        EXPECT_EQ(r, c.expected) << c.area.width() << "x" << c.area.height();
        if (!r.isEmpty()) {
            EXPECT_NEAR(double(r.width()) / r.height(), 16.0 / 9.0, 0.01);
            EXPECT_TRUE(QRect(QPoint(0, 0), c.area).contains(r));
        }
    }
}
