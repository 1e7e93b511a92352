/*
 * Installs a process-wide Qt message handler: critical and fatal messages are printed escaped with
 * a "Qt: " prefix, and every other kind is dropped.
 */
#include "cli/library_messages.hpp"

#include "platform/os/failure.hpp"
#include "platform/os/terminal_text.hpp"

#include <QString>
#include <QtGlobal>

#include <string>

namespace raymeter {

namespace {

void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        Failure::print("Qt: " + TerminalText::escape(message.toStdString()));
    }
}

} // namespace

void LibraryMessages::routeToOwnLines() {
    qInstallMessageHandler(handle);
}

} // namespace raymeter
