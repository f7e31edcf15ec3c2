/*
 * Builds the errors that readRegularFile and readFileStart throw, each holding the system's error
 * code and a short reason meant to follow a file name in a log line.
 */
#include "ReadFile.h"

namespace lw {
namespace {

// The words for an error of the system.
std::string fileReadReason(std::error_code code) {
    // A missing folder on the way (not_a_directory) reads the same as a missing file.
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory)
        return "is missing";
    if (code == std::errc::is_a_directory)
        return "is a folder";
    // Any other code takes the system's message with its first letter lowered so it reads
    // mid-sentence: "Permission denied" becomes "cannot be read: permission denied".
    std::string why = code.message();
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z')
        why[0] = static_cast<char>(why[0] - 'A' + 'a');
    return "cannot be read: " + why;
}

} // namespace

FileReadError::FileReadError(const std::filesystem::path& file, std::error_code code)
    : FileReadError(file, code, fileReadReason(code)) {}

FileReadError::FileReadError(const std::filesystem::path& file, std::error_code code,
                             const std::string& reason)
    : std::filesystem::filesystem_error(reason, file, code), reason_(reason) {}

FileReadError FileReadError::notRegular(const std::filesystem::path& file) {
    return {file, std::make_error_code(std::errc::invalid_argument), "is not a regular file"};
}

FileReadError FileReadError::tooLarge(const std::filesystem::path& file, size_t limit) {
    return {file, std::make_error_code(std::errc::file_too_large),
            "is too large: more than " + std::to_string(limit) + " bytes"};
}

} // namespace lw
