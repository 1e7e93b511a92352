#include "render_view.hpp"
#include "render_view_delegate.hpp"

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
