/*
 * Copies a file to a new name in two steps: ReadRegularFile reads the whole source into memory,
 * then WriteNewFileAtomically writes the target. Read failures surface as std::system_error naming
 * the source.
 */
#include "page_files.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "atomic_file.h"

namespace fs = std::filesystem;

namespace {

std::string ReadRegularFile(const std::string& fileName) {
    std::error_code error;
    // Directories, missing files and other non-regular files are refused before opening. The
    // check's own error code is used when it set one, otherwise invalid_argument.
    if (!fs::is_regular_file(fileName, error)) {
        throw std::system_error(error ? error : std::make_error_code(std::errc::invalid_argument),
                                "cannot read " + fileName);
    }
    std::ifstream stream(fileName, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // is_open catches a file that could not be opened after the check, and bad() catches a read
    // that failed part-way.
    if (stream.bad() || !stream.is_open())
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "cannot read " + fileName);
    return content;
}

}  // namespace

void CopyFileNoReplace(const std::string& source, const std::string& target) {
    WriteNewFileAtomically(target, ReadRegularFile(source));
}
