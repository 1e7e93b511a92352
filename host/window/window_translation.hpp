#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace raymeter {

// The window's texts in the user's language: raymeter's own translation, embedded at build
// time, and Qt's for its standard buttons and dialogs where the system has it installed. The
// command line is never translated: scripts read its output.
class WindowTranslation {
  public:
    // Where the compiled translations are embedded: raymeter_<language>.qm.
    static const QString kResourceFolder;

    // Installs into `application` the translation that best fits `locale`'s languages (in
    // their order of preference), and with it Qt's own of the same language if present.
    // Returns the language installed ("de"), or an empty text when raymeter has none for the
    // locale and the window stays English.
    static QString install(QCoreApplication& application,
                           const QLocale& locale = QLocale::system());
};

} // namespace raymeter
