#include "kernel_choice.hpp"

#include "failure.hpp"
#include "kernel_options.hpp"
#include "kernel_source.hpp"

#include <QByteArray>
#include <QCryptographicHash>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace raymeter {

namespace {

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
    const std::string what = "cannot read the kernel source '" + sourceFile + "'";
    std::error_code error;
    if (std::filesystem::is_directory(sourceFile, error)) {
        throw Failure(what + ": it is a directory", kExitUsage);
    }
    std::ifstream file(sourceFile, std::ios::binary);
    if (!file) {
        throw Failure(what + ": " + std::strerror(errno), kExitUsage);
    }
    choice.source.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        throw Failure(what, kExitUsage);
    }
    if (choice.source.empty()) {
        throw Failure("the kernel source '" + sourceFile + "' is empty", kExitUsage);
    }
    choice.sha256 = sha256Of(choice.source);
    choice.origin = sourceFile;
    return choice;
}

void KernelChoice::chooseOptions(const std::optional<std::string>& override,
                                 const DeviceInfo& device) {
    options = override ? *override : KernelOptions::forDevice(device);
}

std::string KernelChoice::sourceText() const {
    return origin + ", sha256 " + sha256;
}

std::string KernelChoice::optionsText() const {
    return options.empty() ? "(none)" : options;
}

} // namespace raymeter
