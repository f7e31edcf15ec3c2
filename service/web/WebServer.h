#pragma once
// The console's HTTP(S) server on libmicrohttpd: its own threads, off the collector's event
// loop. It carries requests to ConsoleApp and its answers back, and streams the hub's events
// to clients of /api/events. Everything a client can make it hold is bounded: connections in
// all and per address, the request head (431) and body (413, refused before it is read),
// the time to send a request (slow heads and bodies are cut off), idle connections, and how
// far an event stream may fall behind (the client is then dropped, logged at level 0).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "ConsoleApp.h"
#include "LiveHub.h"
#include "LogSink.h"

#include <microhttpd.h>

namespace lw {

struct WebServerOptions {
    std::string bindAddress = "127.0.0.1"; // an IPv4 or IPv6 address, or a host name
    uint16_t port = 8080;                  // 0: any free port
    std::string certPem;                   // both set: HTTPS
    std::string keyPem;
    int timeoutSeconds = 30;
    unsigned maxConnections = 256;
    unsigned maxPerAddress = 32;
    size_t maxHeadBytes = 16 * 1024; // the request line and headers
    size_t maxBodyBytes = 16 * 1024;
    unsigned threads = 2;
};

class WebServer {
public:
    WebServer(WebServerOptions options, ConsoleApp& app, LiveHub& hub, LogSink& log);
    ~WebServer(); // ends every stream, then the server
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens; false with `error` set when it cannot.
    bool start(std::string& error);
    uint16_t port() const { return port_; }

    struct Connection; // one per client connection, from accept to close
    struct Exchange;   // one per request
    struct EventClient;

private:
    friend struct Callbacks;
    // Queues `response` for the exchange; the request's time limit no longer applies.
    MHD_Result answer(MHD_Connection* c, Exchange& exchange, const HttpResponse& response);
    // The whole request is in: ConsoleApp's answer, or the event stream.
    MHD_Result respond(MHD_Connection* c, Exchange& exchange);
    void watch(); // the thread that cuts off requests sent too slowly

    WebServerOptions options_;
    ConsoleApp& app_;
    LiveHub& hub_;
    LogSink& log_;
    MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;

    std::mutex connectionsLock_;
    std::unordered_set<Connection*> connections_;
    std::mutex stopLock_;
    bool stopping_ = false;
    std::condition_variable stopSignal_;
    std::thread watchdog_;
};

} // namespace lw
