#include "PgHosts.h"

namespace lw {
namespace {

bool isLocalEntry(std::string_view host) {
    if (host.empty() || host.front() == '/' || host.front() == '@')
        return true; // a socket folder, or an abstract socket name
    if (host == "localhost" || host == "::1" || host == "[::1]")
        return true;
    // 127.0.0.0/8, written as an address rather than a name that begins so.
    return host.starts_with("127.") &&
           host.find_first_not_of("0123456789.") == std::string_view::npos;
}

} // namespace

bool isLocalPgHost(std::string_view hosts) {
    while (true) {
        const size_t comma = hosts.find(',');
        if (!isLocalEntry(hosts.substr(0, comma)))
            return false;
        if (comma == std::string_view::npos)
            return true;
        hosts.remove_prefix(comma + 1);
    }
}

} // namespace lw
