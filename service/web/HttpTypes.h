#pragma once
// A request as the console's rules see it, and the answer they give; the HTTP library's
// adapter fills the one and sends the other.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lw {

struct HttpRequest {
    std::string method{};
    std::string path{}; // percent-decoded, without the query
    std::map<std::string, std::string, std::less<>> query{};
    std::map<std::string, std::string, std::less<>> headers{}; // names in lower case
    std::string sessionCookie{};                               // empty: none sent
    std::string body{};
    std::string clientAddress{};

    std::string_view header(std::string_view name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string_view() : std::string_view(it->second);
    }
    std::string_view queryValue(std::string_view name) const {
        const auto it = query.find(name);
        return it == query.end() ? std::string_view() : std::string_view(it->second);
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType{};
    std::string body{};
    std::vector<std::pair<std::string, std::string>> headers{};
    // The live stream of server-sent events: the adapter subscribes the connection to the hub.
    bool eventStream = false;
};

} // namespace lw
