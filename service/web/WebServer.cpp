/*
 * Serves the console over libmicrohttpd. start binds the configured address and runs the library's
 * internal epoll thread pool, with Callbacks as the C entry points and the server as their
 * closure. Each socket gets a Connection in connections_, guarded by connectionsLock_, which the
 * watch thread scans to shut down sockets whose request is still arriving after the time-out. Each
 * request gets an Exchange that gathers head and body for ConsoleApp::handle. An event-stream
 * answer instead subscribes to the hub and is read block by block, suspended while there is
 * nothing to send and resumed by the hub.
 */
#include "WebServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace lw {
namespace {

constexpr size_t kEventBlock = 16 * 1024; // what one read of an event stream hands on at most
constexpr auto kWatchInterval = std::chrono::milliseconds(500);
// The kernel's send buffer per connection, instead of its automatic growth to megabytes: a
// client that stops reading holds this much at most, and is found out within the time-out.
constexpr int kSendBufferBytes = 64 * 1024;

// The same steady clock times the watchdog, each Connection's since and the now given to
// ConsoleApp::handle, so these values compare directly.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Header names are stored lower-cased, so lookups such as "content-length" match whatever case the
// client sent.
std::string lowerCase(std::string_view text) {
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string addressText(const sockaddr* a) {
    // Stays "?" for a null address or for a family other than IPv4 and IPv6.
    char text[INET6_ADDRSTRLEN] = "?";
    if (a && a->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    else if (a && a->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text,
                    sizeof text);
    return text;
}

MHD_Result queue(MHD_Connection* c, int status, const std::string& body,
                 const std::vector<std::pair<std::string, std::string>>& headers,
                 std::string_view contentType) {
    // MUST_COPY makes the library keep its own copy, so body may go away once this returns. A
    // failed create returns MHD_NO, which makes the library drop the connection.
    MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    if (!contentType.empty())
        MHD_add_response_header(r, "Content-Type", std::string(contentType).c_str());
    for (const auto& [name, value] : headers)
        MHD_add_response_header(r, name.c_str(), value.c_str());
    const MHD_Result result = MHD_queue_response(c, static_cast<unsigned>(status), r);
    // Only this function's reference is released; the queued response stays with the connection.
    MHD_destroy_response(r);
    return result;
}

} // namespace

// Per-socket state shared by the library's threads and the watchdog, and touched only under
// connectionsLock_. It lives from the STARTED notification to the close notification.
struct WebServer::Connection {
    int fd = -1;
    double since = 0;      // when the request now being received began (or the connection)
    bool receiving = true; // no answer queued yet: the time limit applies
};

// Per-request state held in the library's request context from the first request callback until
// completed deletes it.
struct WebServer::Exchange {
    Connection* connection = nullptr;
    HttpRequest request;
    bool eventStream = false;
};

// Owned by the event-stream response: freeEvents unsubscribes and deletes it when the library
// frees that response.
struct WebServer::EventClient {
    WebServer* server;
    MHD_Connection* connection;
    std::shared_ptr<LiveHub::Stream> stream;
    std::string address;
};

// The library's callbacks, with the server as their closure.
struct Callbacks {
    static void log(void* cls, const char* format, va_list args) {
        // Longer messages are cut to fit the 512-byte buffer.
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        std::string line = std::string("Web console: ") + text;
        // Trailing line breaks are removed so each entry is a single line.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        static_cast<WebServer*>(cls)->log_.Log(line, 2);
    }

    static void connection(void* cls, MHD_Connection* c, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
        auto* server = static_cast<WebServer*>(cls);
        const std::lock_guard guard(server->connectionsLock_);
        // Holding connectionsLock_ for both start and close keeps the watchdog from seeing a
        // half-made Connection or one being deleted.
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* conn = new WebServer::Connection;
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            conn->fd = info ? info->connect_fd : -1;
            conn->since = monotonicSeconds();
            // The buffer is capped only when the library gave a descriptor; a Connection with fd
            // -1 is also skipped by the watchdog.
            if (conn->fd >= 0)
                ::setsockopt(conn->fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes,
                             sizeof kSendBufferBytes);
            server->connections_.insert(conn);
            *socketContext = conn;
        } else {
            // Before the library closes the socket: the watchdog never touches a closed one.
            auto* conn = static_cast<WebServer::Connection*>(*socketContext);
            server->connections_.erase(conn);
            delete conn;
        }
    }

    static void completed(void* cls, MHD_Connection*, void** context,
                          MHD_RequestTerminationCode code) {
        auto* server = static_cast<WebServer*>(cls);
        auto* exchange = static_cast<WebServer::Exchange*>(*context);
        if (!exchange)
            return;
        // Once an answer is queued the watchdog stops timing the connection, so it is the
        // library's time-out that ends a stream whose client stopped reading.
        if (exchange->eventStream && code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED)
            server->log_.Log("Web console: event stream of " + exchange->request.clientAddress +
                                 " dropped: it stopped reading",
                             0);
        {
            const std::lock_guard guard(server->connectionsLock_);
            // This runs only if the socket is still registered, since its Connection may already
            // be deleted. Restarting the clock applies the time limit to the next request on a
            // kept-alive connection, counted from now.
            if (server->connections_.contains(exchange->connection)) {
                exchange->connection->receiving = true;
                exchange->connection->since = monotonicSeconds();
            }
        }
        delete exchange;
        *context = nullptr;
    }

    static MHD_Result header(void* cls, MHD_ValueKind, const char* key, const char* value) {
        // A repeated header keeps only its last value.
        static_cast<HttpRequest*>(cls)->headers[lowerCase(key)] = value ? value : "";
        return MHD_YES;
    }

    static MHD_Result argument(void* cls, MHD_ValueKind, const char* key, const char* value) {
        static_cast<HttpRequest*>(cls)->query[key] = value ? value : "";
        return MHD_YES;
    }

    static ssize_t readEvents(void* cls, uint64_t, char* buf, size_t max) {
        auto* client = static_cast<WebServer::EventClient*>(cls);
        std::string out;
        // At most kEventBlock is handed on per read. When the stream is empty, the callback
        // suspends the connection and Waiting returns 0. The resume callback given in respond
        // wakes the connection again.
        const auto result = client->stream->read(out, std::min(max, kEventBlock), [client] {
            MHD_suspend_connection(client->connection);
        });
        switch (result) {
        case LiveHub::Stream::Read::Data:
            // out is at most the limit passed to read, so it fits in buf of size max.
            std::memcpy(buf, out.data(), out.size());
            return static_cast<ssize_t>(out.size());
        case LiveHub::Stream::Read::Waiting:
            return 0;
        case LiveHub::Stream::Read::Lagging:
            client->server->log_.Log("Web console: event stream of " + client->address +
                                         " dropped: it fell too far behind",
                                     0);
            // Ending with an error makes the library close the connection.
            return MHD_CONTENT_READER_END_WITH_ERROR;
        case LiveHub::Stream::Read::Closed:
            break;
        }
        return MHD_CONTENT_READER_END_OF_STREAM;
    }

    static void freeEvents(void* cls) {
        auto* client = static_cast<WebServer::EventClient*>(cls);
        client->server->hub_.unsubscribe(*client->stream);
        delete client;
    }

    static MHD_Result request(void* cls, MHD_Connection* c, const char* url, const char* method,
                              const char*, const char* data, size_t* size, void** context) {
        auto* server = static_cast<WebServer*>(cls);
        auto* exchange = static_cast<WebServer::Exchange*>(*context);
        // The first call for a request brings only its head. Returning MHD_YES without answering
        // asks the library for the body.
        if (!exchange) {
            exchange = new WebServer::Exchange;
            *context = exchange;
            const MHD_ConnectionInfo* socket =
                MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
            exchange->connection =
                socket ? static_cast<WebServer::Connection*>(socket->socket_context) : nullptr;
            HttpRequest& r = exchange->request;
            r.method = method;
            r.path = url;
            MHD_get_connection_values(c, MHD_HEADER_KIND, &header, &r);
            MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &argument, &r);
            const MHD_ConnectionInfo* client =
                MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            r.clientAddress = addressText(client ? client->client_addr : nullptr);
            if (const char* cookie = MHD_lookup_connection_value(
                    c, MHD_COOKIE_KIND, std::string(kSessionCookie).c_str()))
                r.sessionCookie = cookie;
            // A body larger than any request of the console is refused before it is read.
            const std::string_view length = r.header("content-length");
            // Any Transfer-Encoding, chunked included, is refused, so a body's size is always
            // known before it is read.
            if (!r.header("transfer-encoding").empty())
                return server->answer(c, *exchange,
                                      {411, "text/plain", "Send a Content-Length.\n"});
            const bool digits = std::all_of(length.begin(), length.end(),
                                            [](char ch) { return ch >= '0' && ch <= '9'; });
            // Only digits and at most 9 of them are allowed, so stoul cannot overflow. "1e3" or
            // "-1" get 413, and so does "5000" when maxBodyBytes is 4096.
            if (!length.empty() &&
                (!digits || length.size() > 9 ||
                 std::stoul(std::string(length)) > server->options_.maxBodyBytes))
                return server->answer(c, *exchange,
                                      {413, "text/plain", "Request body too large.\n"});
            return MHD_YES;
        }
        // Later calls bring body chunks, and setting *size to 0 marks each one consumed. A chunk
        // that would take the body past maxBodyBytes is not appended.
        if (*size != 0) {
            if (exchange->request.body.size() + *size <= server->options_.maxBodyBytes)
                exchange->request.body.append(data, *size);
            *size = 0;
            return MHD_YES;
        }
        // A call with no data means the whole body has arrived.
        return server->respond(c, *exchange);
    }
};

WebServer::WebServer(WebServerOptions options, ConsoleApp& app, LiveHub& hub, LogSink& log)
    : options_(std::move(options)), app_(app), hub_(hub), log_(log) {}

WebServer::~WebServer() {
    {
        const std::lock_guard guard(stopLock_);
        // stopping_ is set under stopLock_ so the watchdog's wait predicate sees it.
        stopping_ = true;
    }
    stopSignal_.notify_all();
    // The watchdog is joined first because it reads connections_, which stopping the library
    // empties.
    if (watchdog_.joinable())
        watchdog_.join();
    // Every suspended stream is resumed and ends before the library may stop.
    hub_.close();
    if (daemon_)
        MHD_stop_daemon(daemon_);
}

bool WebServer::start(std::string& error) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(options_.port);
    if (const int e = ::getaddrinfo(options_.bindAddress.c_str(), port.c_str(), &hints, &found)) {
        error = options_.bindAddress + ": " + ::gai_strerror(e);
        return false;
    }
    // The address is copied out because freeaddrinfo releases found; only the first result is
    // used.
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const bool v6 = found->ai_family == AF_INET6;
    ::freeaddrinfo(found);

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ERROR_LOG;
    if (v6)
        flags |= MHD_USE_IPv6;
    std::vector<MHD_OptionItem> o{
        {MHD_OPTION_SOCK_ADDR, 0, &address},
        {MHD_OPTION_CONNECTION_LIMIT, options_.maxConnections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, options_.maxPerAddress, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, options_.timeoutSeconds, nullptr},
        // The head lives in the connection's memory pool: a larger one is answered with 431.
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(options_.maxHeadBytes * 2),
         nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, options_.threads, nullptr},
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Callbacks::log), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Callbacks::connection), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Callbacks::completed), this},
    };
    // TLS is on exactly when a certificate is present. The PEM buffers belong to options_, so they
    // stay valid as long as the daemon.
    if (!options_.certPem.empty()) {
        flags |= MHD_USE_TLS;
        o.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, options_.certPem.data()});
        o.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, options_.keyPem.data()});
    }
    o.push_back({MHD_OPTION_END, 0, nullptr});
    daemon_ = MHD_start_daemon(flags, options_.port, nullptr, nullptr, &Callbacks::request, this,
                               MHD_OPTION_ARRAY, o.data(), MHD_OPTION_END);
    if (!daemon_) {
        error = "cannot listen on " + options_.bindAddress + " port " + port +
                (options_.certPem.empty() ? "" : " (or the certificate and key do not fit)");
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    // This is the port actually bound, which differs from the configured one when that was 0.
    port_ = info ? info->port : options_.port;
    watchdog_ = std::thread([this] { watch(); });
    return true;
}

MHD_Result WebServer::answer(MHD_Connection* c, Exchange& exchange, const HttpResponse& response) {
    {
        const std::lock_guard guard(connectionsLock_);
        // From here on the watchdog stops timing the connection; only the library's time-out
        // applies.
        if (connections_.contains(exchange.connection))
            exchange.connection->receiving = false;
    }
    // Security headers are added only to error answers that bring no headers of their own.
    auto headers = response.headers;
    if (response.status >= 400 && headers.empty())
        for (auto& h : securityHeaders(!options_.certPem.empty(), true))
            headers.push_back(std::move(h));
    return queue(c, response.status, response.body, headers, response.contentType);
}

MHD_Result WebServer::respond(MHD_Connection* c, Exchange& exchange) {
    const HttpResponse response = app_.handle(exchange.request, monotonicSeconds());
    // An event-stream answer with any status but 200 goes out as an ordinary response.
    if (!response.eventStream || response.status != 200)
        return answer(c, exchange, response);

    exchange.eventStream = true;
    {
        const std::lock_guard guard(connectionsLock_);
        if (connections_.contains(exchange.connection))
            exchange.connection->receiving = false;
    }
    // Milliseconds since the Unix epoch, handed to the hub with the subscription.
    const auto serverTime = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    auto* client = new EventClient{this, c, nullptr, exchange.request.clientAddress};
    // The resume callback undoes the suspension made in readEvents once the hub has data again.
    client->stream = hub_.subscribe("\"serverTime\":" + std::to_string(serverTime),
                                    [c] { MHD_resume_connection(c); });
    // MHD_SIZE_UNKNOWN keeps the response open until readEvents ends it.
    MHD_Response* r = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, kEventBlock, &Callbacks::readEvents, client, &Callbacks::freeEvents);
    if (!r) {
        // Nothing owns client yet, so it is unsubscribed and freed here.
        Callbacks::freeEvents(client);
        return MHD_NO;
    }
    MHD_add_response_header(r, "Content-Type", "text/event-stream");
    for (const auto& [name, value] : response.headers)
        MHD_add_response_header(r, name.c_str(), value.c_str());
    const MHD_Result result = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return result;
}

void WebServer::watch() {
    std::unique_lock stop(stopLock_);
    // Wakes every kWatchInterval, or at once when the destructor sets stopping_.
    while (!stopSignal_.wait_for(stop, kWatchInterval, [this] { return stopping_; })) {
        const double now = monotonicSeconds();
        const std::lock_guard guard(connectionsLock_);
        for (Connection* conn : connections_)
            if (conn->receiving && now - conn->since > options_.timeoutSeconds && conn->fd >= 0) {
                // The library sees the end of the connection and closes it itself.
                ::shutdown(conn->fd, SHUT_RDWR);
                // Cleared so each socket is shut down only once.
                conn->receiving = false;
            }
    }
}

} // namespace lw
