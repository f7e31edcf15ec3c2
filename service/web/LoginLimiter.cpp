/*
 * Counts failed logins per address in a map under one mutex. failed opens or restarts a window and
 * locks the address when the count reaches maxFailures, retryAfter reports the lock, and succeeded
 * drops the entry.
 */
#include "LoginLimiter.h"

#include <algorithm>

namespace lw {

double LoginLimiter::retryAfter(std::string_view address, double now) {
    const std::lock_guard guard(lock_);
    const auto it = entries_.find(address);
    if (it == entries_.end())
        return 0;
    // Returns 0 once the lock has passed; the entry itself stays.
    return std::max(0.0, it->second.lockedUntil - now);
}

bool LoginLimiter::failed(std::string_view address, double now) {
    const std::lock_guard guard(lock_);
    auto it = entries_.find(address);
    if (it == entries_.end()) {
        if (entries_.size() >= limits_.maxAddresses)
            forgetOld(now);
        it = entries_.emplace(std::string(address), Entry{}).first;
    }
    Entry& e = it->second;
    // A failure after the window has run out starts a new window.
    if (e.failures == 0 || now - e.firstFailure > limits_.windowSeconds) {
        e.failures = 0;
        e.firstFailure = now;
    }
    // E.g. with maxFailures 5, the fifth failure in the window returns true and locks. The count
    // restarts at zero, so failures while locked count toward the next lock.
    if (++e.failures < limits_.maxFailures)
        return false;
    e.lockedUntil = now + limits_.lockSeconds;
    e.failures = 0;
    return true;
}

void LoginLimiter::succeeded(std::string_view address) {
    const std::lock_guard guard(lock_);
    if (const auto it = entries_.find(address); it != entries_.end())
        entries_.erase(it);
}

void LoginLimiter::forgetOld(double now) {
    // Addresses neither locked nor inside their window count for nothing any more.
    std::erase_if(entries_, [&](const auto& entry) {
        return entry.second.lockedUntil <= now &&
               now - entry.second.firstFailure > limits_.windowSeconds;
    });
    // Still full (a flood from many addresses): the oldest failures go, locked addresses last,
    // so that a flood cannot unlock one.
    const auto key = [&](const auto& entry) {
        // false sorts before true, so unlocked entries go first, each group oldest first.
        return std::pair(entry.second.lockedUntil > now, entry.second.firstFailure);
    };
    while (entries_.size() >= limits_.maxAddresses)
        entries_.erase(
            std::min_element(entries_.begin(), entries_.end(),
                             [&](const auto& a, const auto& b) { return key(a) < key(b); }));
}

} // namespace lw
