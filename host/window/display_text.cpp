#include "host/window/display_text.hpp"

#include <QTextDocument>

#include <algorithm>

namespace raymeter {

QString DisplayText::bounded(const QString& text, int characters) {
    characters = std::max(characters, 1);
    if (text.size() <= characters) {
        return text;
    }
    qsizetype keep = characters - 1; // room for the ellipsis
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    return text.left(keep) + QChar(0x2026);
}

QString DisplayText::bounded(const std::string& text, int characters) {
    // A UTF-8 character is at most four bytes: a prefix of that many bytes holds every
    // character kept, and at least one more that tells that the text was cut.
    const std::size_t bytes = std::size_t(std::max(characters, 1)) * 4 + 4;
    if (text.size() <= bytes) {
        return bounded(QString::fromStdString(text), characters);
    }
    QString prefix = QString::fromUtf8(text.data(), qsizetype(bytes));
    if (prefix.size() <= characters) { // only when invalid bytes were dropped
        prefix += QChar(0x2026);
    }
    return bounded(prefix, characters);
}

QString DisplayText::escaped(const QString& text) {
    return text.toHtmlEscaped();
}

QString DisplayText::richText(const QString& text) {
    if (text.isEmpty()) {
        return QString();
    }
    // Qt guesses whether such a text is rich text; this one always is, and shows the text
    // escaped.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString DisplayText::toolTip(const QString& text) {
    return richText(bounded(text, kMaxToolTipCharacters));
}

QString DisplayText::menuEntry(const QString& text) {
    QString entry = text;
    entry.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return entry;
}

} // namespace raymeter
