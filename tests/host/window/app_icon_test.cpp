#include "host/window/app_icon.hpp"

#include <QImage>

#include <gtest/gtest.h>

using namespace raymeter;

// The window's icon is raymeter's own at every size; small sizes are a simpler drawing, not
// the large one shrunk.
TEST(AppIconTest, OwnDrawingWithASimpleOneForSmallSizes) {
    const QIcon icon = AppIcon::icon();
    EXPECT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
    const QImage small = AppIcon::pixmap(16).toImage();
    const QImage shrunk = AppIcon::pixmap(128).toImage().scaled(16, 16, Qt::IgnoreAspectRatio,
                                                                Qt::SmoothTransformation);
    ASSERT_EQ(small.size(), QSize(16, 16));
    int differing = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            differing += small.pixel(x, y) != shrunk.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(differing, 64);
    EXPECT_EQ(qAlpha(small.pixel(8, 8)), 255); // the tile fills the small icon
}
