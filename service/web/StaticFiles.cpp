/*
 * Builds the entries of the served table: a content type looked up by file-name suffix, and a
 * quoted ETag that is a 64-bit FNV-1a hash of the body.
 */
#include "StaticFiles.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace lw {
namespace {

struct TypeOf {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array<TypeOf, 8> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
}};

} // namespace

std::string_view contentTypeOf(std::string_view name) {
    // Suffixes are compared case-sensitively and the first match wins, so "LOGO.PNG" falls through
    // to application/octet-stream.
    for (const TypeOf& t : kTypes)
        if (name.ends_with(t.extension))
            return t.type;
    return "application/octet-stream";
}

StaticFile staticFile(std::string_view name, std::string body) {
    // FNV-1a: the tag only has to change with the contents.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : body)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char tag[24];
    // Two quotes and 16 hex digits make 18 characters, which with the terminator fit well inside
    // the 24-byte buffer.
    std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return {std::move(body), std::string(contentTypeOf(name)), tag};
}

} // namespace lw
