#pragma once
// Failed logins per client address: after `maxFailures` within `windowSeconds`, the address is
// refused for `lockSeconds` (the server answers 429 without looking at the password). A login
// that succeeds forgets the address's failures. Times are seconds of a monotonic clock, passed
// in. At most `maxAddresses` are remembered; the oldest are forgotten first. Thread-safe.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace lw {

class LoginLimiter {
public:
    struct Limits {
        int maxFailures = 5;
        double windowSeconds = 300;
        double lockSeconds = 300;
        size_t maxAddresses = 10000;
    };
    explicit LoginLimiter(Limits limits) : limits_(limits) {}

    // 0 when the address may try; else the seconds until it may.
    double retryAfter(std::string_view address, double now);
    // True when this failure locks the address.
    bool failed(std::string_view address, double now);
    void succeeded(std::string_view address);

private:
    struct Entry {
        int failures = 0;
        double firstFailure = 0;
        double lockedUntil = 0;
    };
    void forgetOld(double now);

    Limits limits_;
    std::mutex lock_;
    std::map<std::string, Entry, std::less<>> entries_;
};

} // namespace lw
