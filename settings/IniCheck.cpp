#include "IniCheck.h"

#include <optional>

#include "Ascii.h"

namespace lw {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool hasControlCharacter(std::string_view line) {
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return true;
    return false;
}

// A line as the store splits it: it reads a double quote as opening or closing a quoted run
// anywhere on the line (section header and key included), '\' as taking the next character
// with it, and ';' outside quotes as the start of a comment.
struct ScannedLine {
    std::string_view content; // up to the comment, if any
    bool hasEquals = false;   // an '=' outside quotes: a key=value line
    std::optional<std::string> fault;
};

ScannedLine scanLine(std::string_view line) {
    ScannedLine scanned{line, false, std::nullopt};
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            if (i + 1 == line.size()) {
                scanned.fault = "the line ends in '\\', so the next line would be read as part of "
                                "it (write '\\\\' for a backslash)";
                return scanned;
            }
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '=' && !quoted) {
            scanned.hasEquals = true;
        } else if (c == ';' && !quoted) {
            scanned.content = line.substr(0, i);
            break;
        }
    }
    if (quoted)
        scanned.fault = "a double quote is not closed on this line, so the lines below would be "
                        "read as part of it";
    return scanned;
}

std::optional<std::string> lineFault(std::string_view line, bool first) {
    if (first && line.starts_with(kByteOrderMark))
        return "the file starts with a byte-order mark: save it without one";
    if (hasControlCharacter(line))
        return "the line holds control characters";
    const std::string_view t = trimmed(line);
    if (t.empty() || t.starts_with(';'))
        return std::nullopt;
    const ScannedLine scanned = scanLine(t);
    if (scanned.fault)
        return scanned.fault;
    if (t.starts_with('['))
        return scanned.content.find(']') == std::string_view::npos
                   ? std::optional<std::string>("the section header has no closing ']'")
                   : std::nullopt;
    if (!scanned.hasEquals)
        return t.starts_with('#') ? "'#' does not start a comment: use ';'"
                                  : "the line is neither a section header, a key=value line "
                                    "nor a comment (comments start with ';')";
    return std::nullopt;
}

bool namesPassword(std::string_view text) {
    constexpr std::string_view kPassword = "password";
    for (size_t i = 0; i + kPassword.size() <= text.size(); ++i)
        if (equalsIgnoreCase(text.substr(i, kPassword.size()), kPassword))
            return true;
    return false;
}

// The line as the fault shows it in logs and on screens: a password's value is masked.
std::string shownText(std::string_view line) {
    constexpr std::string_view kMasked = "********";
    const size_t eq = line.find('=');
    if (!namesPassword(line.substr(0, eq)))
        return std::string(line);
    return eq == std::string_view::npos
               ? std::string(kMasked)
               : std::string(line.substr(0, eq + 1)) + std::string(kMasked);
}

} // namespace

std::optional<IniFault> findIniFault(std::string_view text) {
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        ++number;
        if (auto reason = lineFault(line, number == 1))
            return IniFault{number, std::move(*reason), shownText(line)};
    }
    return std::nullopt;
}

} // namespace lw
