#pragma once
// The console's logins: a session per successful login, known by a random token (the cookie)
// with a random CSRF token of its own, ended by logout, by `idleSeconds` without a request, or
// when its user is removed. Times are seconds of a monotonic clock, passed in. Thread-safe:
// the server's threads share one store.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConsoleRoles.h"
#include "ConsoleUsers.h"

namespace lw {

struct Session {
    std::string token; // the cookie's value
    std::string csrf;  // what every state-changing request of the session must carry
    std::string user;
    Role role = Role::Viewer;
};

class SessionStore {
public:
    // At most `maxSessions` live at once: a new login beyond that ends the least recently used.
    SessionStore(double idleSeconds, size_t maxSessions);

    Session create(std::string user, Role role, double now);
    // The session of `token`, unless it idled out; a request renews it.
    std::optional<Session> find(std::string_view token, double now);
    void remove(std::string_view token);
    // The users as they stand now: sessions of removed users end, changed roles apply at once.
    void reconcile(const std::vector<ConsoleUser>& users);
    size_t size() const;

private:
    struct Entry {
        Session session;
        double lastSeen;
    };
    void dropIdle(double now);

    double idleSeconds_;
    size_t maxSessions_;
    mutable std::mutex lock_;
    std::map<std::string, Entry> sessions_; // by tokenDigest of the token
};

} // namespace lw
