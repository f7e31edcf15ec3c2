#pragma once
// The console's pages, styles and scripts, built into the program: served only by their exact
// path, so no request can name anything else.

#include <map>
#include <string>
#include <string_view>

namespace lw {

struct StaticFile {
    std::string body;
    std::string contentType;
    std::string etag; // quoted, from the contents
};

using StaticFiles = std::map<std::string, StaticFile, std::less<>>;

// The content type of a file name by its extension ("application/octet-stream" for others).
std::string_view contentTypeOf(std::string_view name);
// A file for the table: its content type by name and an ETag of its bytes.
StaticFile staticFile(std::string_view name, std::string body);

} // namespace lw
