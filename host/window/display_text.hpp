#pragma once

#include <QString>

#include <string>

namespace raymeter {

// Text from files, paths and drivers as the window shows it. Such text is never markup: where a
// widget takes plain text it is set as plain text, and where a widget only takes rich text
// (chart legends and titles, tooltips) it goes through escaped() or toolTip(). One name costs
// the window a bounded amount whatever its length: what is shown is cut to a number of
// characters (the files keep the whole text).
class DisplayText {
  public:
    // The most characters of one name (a device, a path, a verdict) shown in a label, a cell,
    // a legend or a menu entry.
    static constexpr int kMaxCharacters = 120;
    // The most characters a tooltip shows of a text.
    static constexpr int kMaxToolTipCharacters = 2000;

    // `text` cut to at most `characters` characters, ending in an ellipsis when cut. A pair of
    // UTF-16 surrogates is never split.
    static QString bounded(const QString& text, int characters = kMaxCharacters);
    // The same for UTF-8 text, converted no further than needed.
    static QString bounded(const std::string& text, int characters = kMaxCharacters);
    // Rich text that shows `text` as it is (for chart legends and titles).
    static QString escaped(const QString& text);
    // Rich text that shows `text` as it is, line breaks kept (for a message box's informative
    // text, which Qt takes for rich text when it guesses so). Empty for an empty text.
    static QString richText(const QString& text);
    // The same at most kMaxToolTipCharacters long, for a tooltip.
    static QString toolTip(const QString& text);
    // A menu entry's text that shows `text` as it is: '&' is not a shortcut mark.
    static QString menuEntry(const QString& text);
};

} // namespace raymeter
