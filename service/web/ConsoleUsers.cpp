/*
 * Reads, checks and writes the console's user list. parseUsers turns text into users; a bad line
 * is left out, only the first one is reported, and usersText writes the same line form back.
 * ConsoleUsersFile::read refuses a path that is not a regular file, is open to group or others, or
 * does not parse. ConsoleUsersFile::write forces mode 0600 on the path before its contents are
 * replaced atomically. ConsoleUsersCache::users wraps read under its mutex and keeps the last list
 * until the file's write time or size differs.
 */
#include "ConsoleUsers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "AtomicFile.h"

namespace lw {
namespace {

constexpr size_t kMaxNameLength = 32;
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

bool nameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Only trailing carriage returns and spaces go, so a file saved with CRLF endings parses; leading
// spaces stay and make the name invalid.
std::string_view trimmedLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    return line;
}

} // namespace

bool validUserName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxNameLength &&
           std::all_of(name.begin(), name.end(), nameCharacter);
}

UsersParse parseUsers(std::string_view text) {
    UsersParse out;
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmedLine(text.substr(0, end));
        // With no newline left, the rest is the last line; a final '\n' empties the text, so no
        // empty line is counted after it.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (line.empty() || line.front() == '#')
            continue;
        const size_t first = line.find(':');
        // Without a first ':' the npos carries into second, so both cases fall into the "not
        // name:role:hash" reason. Everything after the second ':' becomes the hash, unchecked.
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        std::string reason;
        // Only the first failing check gives the reason; a name already accepted from an earlier
        // line counts as a duplicate, so the earlier line wins.
        if (second == std::string_view::npos)
            reason = "not name:role:hash";
        else if (!validUserName(line.substr(0, first)))
            reason = "the name is not 1 to 32 letters, digits, '.', '_' or '-'";
        else if (!roleFromName(line.substr(first + 1, second - first - 1)))
            reason = "the role is not viewer, operator or admin";
        else if (findUser(out.users, line.substr(0, first)))
            reason = "the name is there twice";
        if (!reason.empty()) {
            // Later bad lines are still skipped, but only the first is reported.
            if (out.error.empty())
                out.error = "line " + std::to_string(number) + ": " + reason;
            continue;
        }
        out.users.push_back({std::string(line.substr(0, first)),
                             *roleFromName(line.substr(first + 1, second - first - 1)),
                             std::string(line.substr(second + 1))});
    }
    return out;
}

// One line per user in the form parseUsers reads; an empty list gives empty text.
std::string usersText(const std::vector<ConsoleUser>& users) {
    std::string text;
    for (const ConsoleUser& u : users)
        text += u.name + ':' + std::string(roleName(u.role)) + ':' + u.hash + '\n';
    return text;
}

std::optional<ConsoleUser> findUser(const std::vector<ConsoleUser>& users, std::string_view name) {
    const auto it = std::find_if(users.begin(), users.end(),
                                 [&](const ConsoleUser& u) { return u.name == name; });
    if (it == users.end())
        return std::nullopt;
    return *it;
}

// Checks the path's metadata before opening it: a missing file yields no users rather than an
// error, and any other stat failure carries errno's message.
std::vector<ConsoleUser> ConsoleUsersFile::read() const {
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return {};
        throw std::runtime_error(file_.string() + ": " + std::generic_category().message(errno));
    }
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error(file_.string() + ": not a file");
    // Any group or other permission bit, even execute, is refused; e.g. mode 0640 fails, while
    // 0600 and 0400 pass.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error(file_.string() +
                                 ": others may read or write it; it must have mode 0600");
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in)
        throw std::runtime_error(file_.string() + ": cannot be read");
    UsersParse parsed = parseUsers(text.str());
    // A file with any bad line is refused whole rather than loaded without that line.
    if (!parsed.error.empty())
        throw std::runtime_error(file_.string() + " " + parsed.error);
    return std::move(parsed.users);
}

std::vector<ConsoleUser> ConsoleUsersCache::users(bool* changed) {
    std::error_code e;
    // A failed stat is kept in e; with e set the list is always read, and loaded_ stays false
    // afterwards so the next call reads again too.
    const auto stamp = std::filesystem::last_write_time(file_.path(), e);
    const uintmax_t size = e ? 0 : std::filesystem::file_size(file_.path(), e);
    const std::lock_guard guard(lock_);
    const bool fresh = !loaded_ || e || stamp != stamp_ || size != size_;
    if (fresh) {
        // Cleared before reading: if read throws, users_ keeps the old list but the next call
        // reads again instead of trusting the stamps.
        loaded_ = false;
        users_ = file_.read();
        loaded_ = !e;
        stamp_ = stamp;
        size_ = size;
    }
    if (changed)
        *changed = fresh;
    return users_;
}

void ConsoleUsersFile::write(const std::vector<ConsoleUser>& users) const {
    // A new file is made owner-only first: the replacement keeps the mode of the file it
    // replaces, so the hashes are never readable by others, not even for a moment.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kOwnerOnly);
    // open's mode applies only when it creates the file; fchmod also narrows an existing file that
    // was wider, so the mode the replacement keeps is 0600.
    if (fd < 0 || ::fchmod(fd, kOwnerOnly) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(file_.string() + ": " + std::generic_category().message(error));
    }
    ::close(fd);
    if (const std::error_code e = replaceFileAtomically(file_, usersText(users)))
        throw std::runtime_error(file_.string() + ": " + e.message());
}

} // namespace lw
