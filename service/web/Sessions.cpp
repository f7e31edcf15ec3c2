/*
 * Keeps the console's sessions in a map keyed by tokenDigest of the cookie token, so the raw token
 * is never a key, and every public method holds lock_ while it touches the map. create makes both
 * tokens outside the lock, drops idle entries, then evicts the least recently seen entry if the
 * store is still full. find renews an entry or erases one it finds idle, and reconcile applies the
 * current user list.
 */
#include "Sessions.h"

#include <algorithm>

#include "Secrets.h"

namespace lw {

SessionStore::SessionStore(double idleSeconds, size_t maxSessions)
    : idleSeconds_(idleSeconds), maxSessions_(std::max<size_t>(maxSessions, 1)) {}

Session SessionStore::create(std::string user, Role role, double now) {
    Session s{randomToken(), randomToken(), std::move(user), role};
    const std::lock_guard guard(lock_);
    dropIdle(now);
    if (sessions_.size() >= maxSessions_) {
        const auto oldest =
            std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
                return a.second.lastSeen < b.second.lastSeen;
            });
        sessions_.erase(oldest);
    }
    sessions_.emplace(tokenDigest(s.token), Entry{s, now});
    return s;
}

std::optional<Session> SessionStore::find(std::string_view token, double now) {
    const std::string key = tokenDigest(token);
    const std::lock_guard guard(lock_);
    const auto it = sessions_.find(key);
    if (it == sessions_.end())
        return std::nullopt;
    // The comparison is strictly greater: with idleSeconds 1800 and lastSeen 100, a request at now
    // 1900 still finds the session and moves lastSeen to 1900.
    if (now - it->second.lastSeen > idleSeconds_) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->second.lastSeen = now;
    return it->second.session;
}

void SessionStore::remove(std::string_view token) {
    const std::string key = tokenDigest(token);
    const std::lock_guard guard(lock_);
    sessions_.erase(key);
}

void SessionStore::reconcile(const std::vector<ConsoleUser>& users) {
    const std::lock_guard guard(lock_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        const std::optional<ConsoleUser> user = findUser(users, it->second.session.user);
        if (!user) {
            it = sessions_.erase(it);
            continue;
        }
        it->second.session.role = user->role;
        ++it;
    }
}

size_t SessionStore::size() const {
    const std::lock_guard guard(lock_);
    return sessions_.size();
}

void SessionStore::dropIdle(double now) {
    std::erase_if(sessions_,
                  [&](const auto& entry) { return now - entry.second.lastSeen > idleSeconds_; });
}

} // namespace lw
