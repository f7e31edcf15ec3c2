#pragma once
// The web console's users: one line per user, "name:role:hash", in a file of the machine-wide
// settings folder that only its owner may read (mode 0600). The hash is libsodium's Argon2id
// text, which holds no ':'.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConsoleRoles.h"

namespace lw {

inline constexpr std::string_view kConsoleUsersFile = "console-users";

struct ConsoleUser {
    std::string name;
    Role role = Role::Viewer;
    std::string hash;

    bool operator==(const ConsoleUser&) const = default;
};

// 1 to 32 letters, digits, '.', '_' or '-'.
bool validUserName(std::string_view name);

struct UsersParse {
    std::vector<ConsoleUser> users;
    std::string error; // "line <n>: <reason>" for the first bad line; its line is left out
};
// Blank lines and lines that begin with '#' are skipped.
UsersParse parseUsers(std::string_view text);
std::string usersText(const std::vector<ConsoleUser>& users);

// The file itself. Reading: a missing file has no users; a file others may read or write is
// refused (std::runtime_error), like one that does not parse, since a password hash must not
// be there for the taking. Writing: replaced atomically, created 0600.
class ConsoleUsersFile {
public:
    explicit ConsoleUsersFile(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& path() const { return file_; }
    std::vector<ConsoleUser> read() const;
    void write(const std::vector<ConsoleUser>& users) const;

private:
    std::filesystem::path file_;
};

// The file as the server reads it on every login and request: read again only when its
// last-write time or size changed. Thread-safe.
class ConsoleUsersCache {
public:
    explicit ConsoleUsersCache(std::filesystem::path file) : file_(std::move(file)) {}
    // The users; throws std::runtime_error as ConsoleUsersFile::read. `changed` is set when the
    // file was read again.
    std::vector<ConsoleUser> users(bool* changed = nullptr);

private:
    ConsoleUsersFile file_;
    std::mutex lock_;
    bool loaded_ = false;
    std::filesystem::file_time_type stamp_{};
    uintmax_t size_ = 0;
    std::vector<ConsoleUser> users_;
};

// The user of that name; empty when there is none.
std::optional<ConsoleUser> findUser(const std::vector<ConsoleUser>& users, std::string_view name);

} // namespace lw
