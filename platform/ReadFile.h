#pragma once
// Reading a file that another program wrote or an operator put in place. Whatever stands at the
// path instead (a folder, a pipe, a file this user may not read, one of gigabytes) is refused
// with words that say what is wrong, without waiting on it and without sizing a buffer from a
// length that was not checked first.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace lw {

// A file that could not be read. what() says why, in words that follow the file's name in a
// log line: "is missing", "is a folder", "is not a regular file", "is too large: more than
// <limit> bytes", or "cannot be read: " and the system's reason ("permission denied"). code() is
// the system's error.
class FileReadError : public std::filesystem::filesystem_error {
public:
    // An error of the system, met opening or reading the file (a folder: is_a_directory).
    FileReadError(const std::filesystem::path& file, std::error_code code);
    // A pipe, a device or a socket: nothing is read from it, nor waited for.
    static FileReadError notRegular(const std::filesystem::path& file);
    // The file held more than `limit` bytes.
    static FileReadError tooLarge(const std::filesystem::path& file, size_t limit);

    const char* what() const noexcept override { return reason_.what(); }

private:
    FileReadError(const std::filesystem::path& file, std::error_code code,
                  const std::string& reason);

    std::runtime_error reason_; // its text is shared by copies, which cannot throw
};

// The whole of the regular file `file`. Throws FileReadError when it cannot be opened or read,
// is not a regular file, or holds more than `limit` bytes.
std::string readRegularFile(const std::filesystem::path& file, size_t limit);

// The first `limit` bytes of the regular file `file`, or all of a shorter one; the rest is not
// read. Throws FileReadError as readRegularFile() does, whatever the file's size.
std::string readFileStart(const std::filesystem::path& file, size_t limit);

} // namespace lw
