#pragma once
// Root reads every file whatever its mode. While an AsNobody lives, the calling thread meets
// file permissions as the user "nobody" does (its file-system user ID changes, and with it the
// powers to pass them by), so a test of a file that may not be read holds when run as root too.
// It keeps its groups: a file of root's group is still read by its group permissions. Other
// users cannot change it and need not: the file's mode stops them already.

#include <sys/fsuid.h>

namespace lw::test {

class AsNobody {
public:
    static constexpr unsigned kNobody = 65534;
    AsNobody() : previous_(::setfsuid(kNobody)) {}
    ~AsNobody() { ::setfsuid(previous_); }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    int previous_;
};

} // namespace lw::test
