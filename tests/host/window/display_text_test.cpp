// Text from outside as the window shows it: cut to a bound, and never taken for markup.
#include "host/window/display_text.hpp"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>

namespace raymeter {
namespace {

// What a widget that takes rich text shows of `html`.
QString shownFromRichText(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

TEST(DisplayText, BoundedCutsWithAnEllipsisAndNeverSplitsACharacter) {
    const QString ellipsis(QChar(0x2026));
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case {
        QString text;
        int characters;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("GPU"), 5, QStringLiteral("GPU")},
        {QStringLiteral("12345"), 5, QStringLiteral("12345")},
        {QStringLiteral("123456"), 5, QStringLiteral("1234") + ellipsis},
        {QStringLiteral("abc") + face + QStringLiteral("xyz"), 5, QStringLiteral("abc") + ellipsis},
        {QStringLiteral("ab") + face + QStringLiteral("xyz"), 5,
         QStringLiteral("ab") + face + ellipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(DisplayText::bounded(c.text, c.characters), c.expected);
    }
}

TEST(DisplayText, AHugeUtf8NameCostsOnlyItsBound) {
    std::string name(100'000, 'x');
    name.replace(0, 4, "\xC3\xA9\xC3\xA9"); // two two-byte characters first
    const QString shown = DisplayText::bounded(name);
    ASSERT_EQ(shown.size(), DisplayText::kMaxCharacters);
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8("\xC3\xA9\xC3\xA9xx")));
    EXPECT_EQ(shown.back(), QChar(0x2026));
    EXPECT_EQ(DisplayText::bounded(std::string("short")), QStringLiteral("short"));
    EXPECT_LE(DisplayText::toolTip(QString::fromStdString(name)).size(),
              DisplayText::kMaxToolTipCharacters + 64);
}

TEST(DisplayText, MarkupIsShownAsItIs) {
    for (const QString& hostile :
         {QStringLiteral("<img src=\"file:///tmp/x.png\" width=300>"),
          QStringLiteral("<font color=red size=7>big</font> & <b>bold</b>"),
          QStringLiteral("<h1 style=color:red>GPU</h1>")}) {
        SCOPED_TRACE(hostile.toStdString());
        EXPECT_EQ(shownFromRichText(DisplayText::escaped(hostile)), hostile);
        // A tooltip is rich text when Qt guesses so: this one always is, and shows the text.
        const QString tip = DisplayText::toolTip(hostile);
        ASSERT_TRUE(Qt::mightBeRichText(tip));
        EXPECT_EQ(shownFromRichText(tip), hostile);
    }
    EXPECT_EQ(DisplayText::toolTip(QString()), QString());
    // Line breaks stay line breaks.
    EXPECT_EQ(shownFromRichText(DisplayText::toolTip(QStringLiteral("a\nb"))), "a\nb");
    EXPECT_EQ(DisplayText::menuEntry(QStringLiteral("R&D GPU")), QStringLiteral("R&&D GPU"));
}

} // namespace
} // namespace raymeter
