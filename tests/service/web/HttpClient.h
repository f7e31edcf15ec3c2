/*
 * Sends one HTTP or HTTPS request with libcurl and gathers the whole answer into an HttpReply.
 * http() turns HttpOptions into curl options, and two callbacks fill the reply while
 * curl_easy_perform runs: onBody appends to the body, and onHeader splits each header line into a
 * lower-cased name and a trimmed value. The status is read only when the transfer succeeds, so any
 * failure, including a timeout, leaves it at 0. The handle and the header list are freed before
 * the reply is returned.
 */
#pragma once
// HTTP(S) requests to the console for process tests, through libcurl, and raw connections for
// the requests no well-behaved client sends.

#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

namespace lw::test {

struct HttpReply {
    long status = 0;                                 // 0: no answer (refused, reset, TLS failure)
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;

    // The name must be given in lower case, since onHeader lowers every name it stores. An absent
    // header gives an empty string, so absent and empty look the same. For a repeated name,
    // multimap::find returns one of its values.
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpOptions {
    std::string method = "GET";
    std::string body{};
    std::vector<std::string> headers{}; // "Name: value"
    std::string cookie{};               // the session cookie's value
    std::string caFile{};               // HTTPS: the authority to trust
    long timeoutMs = 20000;
};

inline HttpReply http(const std::string& url, const HttpOptions& o = {}) {
    HttpReply reply;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const std::string& h : o.headers)
        headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The method is sent as given. Only "POST" also attaches the body; any other method sends no
    // body, even when o.body is set.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, o.method.c_str());
    if (o.method == "POST")
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, o.body.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L); // send /../ as it stands
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, o.timeoutMs);
    // Stops libcurl from using signals for its timeouts, which matters when tests run this from
    // more than one thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!o.cookie.empty())
        curl_easy_setopt(curl, CURLOPT_COOKIE, ("lw_session=" + o.cookie).c_str());
    if (!o.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, o.caFile.c_str());
    // The leading + turns the capture-less lambda into a plain function pointer, which is what
    // curl's C callback options expect. Returning size * n tells curl that every byte was taken.
    const auto onBody = +[](char* data, size_t size, size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
    };
    const auto onHeader = +[](char* data, size_t size, size_t n, void* out) {
        const std::string line(data, size * n);
        // The status line and the blank line that ends the head have no colon, so they are
        // skipped.
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            // For "Name:  v\r\n", the value starts as "  v\r\n". The first erase drops the leading
            // spaces and the second drops the line end, leaving "v".
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of("\r\n") + 1);
            static_cast<HttpReply*>(out)->headers.emplace(name, value);
        }
        return size * n;
    };
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    // Refused connections, TLS failures and timeouts all fail here and leave status 0.
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

} // namespace lw::test
