/*
 * Serves a std::streambuf from a ForeignFile, refilling one kPieceBytes buffer at each underflow.
 */
#include "platform/os/foreign_file_buffer.hpp"

namespace raymeter {

ForeignFileBuffer::ForeignFileBuffer(ForeignFile& file)
    : file_(file), piece_(new char[kPieceBytes]) {}

ForeignFileBuffer::int_type ForeignFileBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    // The buffer is reused, overwriting earlier bytes; reading zero bytes means end of file.
    const std::size_t got = file_.readSome(piece_.get(), kPieceBytes);
    if (got == 0) {
        return traits_type::eof();
    }
    setg(piece_.get(), piece_.get(), piece_.get() + got);
    return traits_type::to_int_type(*gptr());
}

} // namespace raymeter
