#include "host/window/window_translation.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace raymeter {

const QString WindowTranslation::kResourceFolder = QStringLiteral(":/i18n");

QString WindowTranslation::install(QCoreApplication& application, const QLocale& locale) {
    // QTranslator tries each of the locale's languages in turn (de_DE, then de, ...).
    auto* own = new QTranslator(&application);
    if (!own->load(locale, QStringLiteral("raymeter"), QStringLiteral("_"), kResourceFolder)) {
        delete own;
        return QString();
    }
    QCoreApplication::installTranslator(own);
    const QString language = own->language();
    // Qt's texts only in the language raymeter's texts are in: never a window of two
    // languages. Optional: a system without Qt's translations shows its buttons in English.
    auto* qt = new QTranslator(&application);
    if (qt->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
    } else {
        delete qt;
    }
    return language;
}

} // namespace raymeter
