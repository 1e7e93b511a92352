/*
 * Resolves which OpenCL C text a command builds and its hash. load takes either the embedded text
 * with its precomputed hash or a file's text, which it hashes itself. chooseOptions fills the
 * build options later, once a device is known, and the two text helpers format what is printed.
 */
#include "cli/kernel_choice.hpp"

#include "host/render/kernel_options.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/foreign_file.hpp"
#include "platform/os/terminal_text.hpp"

#include <QByteArray>
#include <QCryptographicHash>

namespace raymeter {

namespace {

// QByteArray::toHex writes lower-case digits, matching what the sha256 field holds for file
// sources.
std::string sha256Of(const std::string& text) {
    return QCryptographicHash::hash(QByteArray(text.data(), qsizetype(text.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

} // namespace

KernelChoice KernelChoice::load(const std::string& sourceFile) {
    KernelChoice choice;
    if (sourceFile.empty()) {
        choice.source = src;
        choice.sha256 = srcSha256;
        choice.origin = "embedded";
        return choice;
    }
    const std::string name = "the kernel source '" + TerminalText::escape(sourceFile) + "'";
    try {
        choice.source = ForeignFile::read(sourceFile, kMaxSourceBytes);
    } catch (const ForeignFileError& e) {
        throw Failure("cannot read " + name + ": " + e.what(), kExitUsage);
    }
    // An empty file is refused with the usage status rather than handed to the driver as an empty
    // kernel.
    if (choice.source.empty()) {
        throw Failure(name + " is empty", kExitUsage);
    }
    choice.sha256 = sha256Of(choice.source);
    choice.origin = sourceFile;
    return choice;
}

void KernelChoice::chooseOptions(const std::optional<std::string>& override,
                                 const DeviceInfo& device) {
    // An override of "" is kept as given, so no device options are used, and optionsText prints it
    // as "(none)".
    options = override ? *override : KernelOptions::forDevice(device);
}

std::string KernelChoice::sourceText() const {
    return origin + ", sha256 " + sha256;
}

std::string KernelChoice::optionsText() const {
    return options.empty() ? "(none)" : options;
}

} // namespace raymeter
