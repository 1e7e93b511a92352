#pragma once

#include "platform/os/foreign_file.hpp"

#include <cstddef>
#include <memory>
#include <streambuf>

namespace raymeter {

// An open ForeignFile as a stream buffer, read in pieces of kPieceBytes: a parser reading from
// a stream over it never holds more of the file than one piece. A failure to read (or the file
// growing beyond its limit) is raised as ForeignFileError from the read that meets it.
class ForeignFileBuffer : public std::streambuf {
  public:
    static constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

    explicit ForeignFileBuffer(ForeignFile& file);

  protected:
    int_type underflow() override;

  private:
    ForeignFile& file_;
    std::unique_ptr<char[]> piece_;
};

} // namespace raymeter
