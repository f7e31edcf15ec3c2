// The console of the running collector, attacked over real sockets: logins, sessions, CSRF and
// roles with a real HTTP client; the bounds with raw connections (a flood, a client that never
// reads, garbage, a request that never ends, churn); plain HTTP beyond loopback refused; HTTPS
// with a throw-away certificate authority.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ConsoleUsers.h"
#include "HttpClient.h"
#include "Secrets.h"
#include "ServiceProcess.h"
#include "Wait.h"

using namespace lw;
using namespace lw::test;
using Json = nlohmann::json;

namespace {

// Both users get this password, and every login in the tests uses it.
constexpr char kPassword[] = "right-password";
// Markup that a browser would run if a page took it as HTML; tank names have 20 characters.
constexpr char kHostileName[] = "<img src onerror=1>";

// What the connection gives within `timeoutMs`; `closed` when the server ended it.
struct Received {
    std::string bytes;
    bool closed = false;
};
// Polls in 50 ms steps until the deadline. A recv of 0 or an error means the peer closed the
// connection and ends the wait early. Running out of time without a close leaves closed false.
Received receive(int fd, int timeoutMs) {
    Received r;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            r.closed = true;
            break;
        }
        r.bytes.append(buf, static_cast<size_t>(n));
    }
    return r;
}

bool sendText(int fd, const std::string& text) {
    // MSG_NOSIGNAL makes a write to a closed socket fail rather than raise SIGPIPE. The result is
    // true only when a single send wrote the whole text.
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

class WebConsoleTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        const std::string hash = hashPassword(kPassword);
        ConsoleUsersFile(settingsDir / "console-users")
            .write({{"vic", Role::Viewer, hash}, {"opal", Role::Operator, hash}});
        // Tank 1 gets the hostile name, which the sessions test later expects back unchanged.
        writeFile("LiveData.txt", std::string("ID\tTankName\r\n1\t") + kHostileName + "\r\n");
        writeFile("OstrelServicePoll.txt", "1\r\n");
    }

    // The collector with an emulated unit and the console; `web`: more [Web] settings.
    // `pollInterval` 0: frames as fast as the line gives them.
    void start(std::map<std::string, std::string> web = {}, int pollInterval = 200) {
        // emplace keeps a Port the caller has already set.
        web.emplace("Port", std::to_string(webPort));
        writeSettings(
            {{"Web", web}, {"ComPortInfo", {{"PollInterval", std::to_string(pollInterval)}}}});
        startSim({"--unit", "1:R300S:1"});
        startService();
    }
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(webPort) + path;
    }
    bool waitListening() {
        // The login page is served without a session, so a 200 means the console is listening.
        return waitUntil([&] { return http(url("/login.html")).status == 200; });
    }
    // A login's session cookie and CSRF token.
    std::pair<std::string, std::string> logIn(const std::string& user) {
        const HttpReply r = http(url("/api/login"), loginRequest(user, kPassword));
        EXPECT_EQ(r.status, 200) << r.body;
        const std::string cookie = r.header("set-cookie");
        // A reply without csrf gives an empty token, not an exception.
        return {cookie.substr(cookie.find('=') + 1, 64), Json::parse(r.body).value("csrf", "")};
    }
    static HttpOptions loginRequest(const std::string& user, const std::string& password) {
        return {.method = "POST",
                .body = Json{{"user", user}, {"password", password}}.dump(),
                .headers = {"Content-Type: application/json"}};
    }
    int connectWeb() const { return connectTo("127.0.0.1", webPort); }

    // Declared before webPort, because members initialise in declaration order and webPort reads
    // this number.
    const ReservedPort reservedWebPort;
    const int webPort = reservedWebPort.number();
};

} // namespace

TEST_F(WebConsoleTest, SessionsRolesAndCsrfAgainstTheRunningService) {
    start();
    ASSERT_TRUE(waitListening());
    const auto [viewer, viewerCsrf] = logIn("vic");
    const auto [op, opCsrf] = logIn("opal");
    const auto postAs = [&](const std::string& cookie, const std::string& csrf) {
        HttpOptions o{.method = "POST", .cookie = cookie};
        if (!csrf.empty())
            o.headers.push_back("X-CSRF-Token: " + csrf);
        return http(url("/api/tanks"), o).status;
    };
    EXPECT_EQ(http(url("/api/tanks")).status, 401) << "no session";
    EXPECT_EQ(http(url("/api/events")).status, 401) << "no session, no stream";
    EXPECT_EQ(postAs(viewer, viewerCsrf), 403) << "a viewer's POST";
    EXPECT_EQ(postAs(op, ""), 403) << "no CSRF token";
    EXPECT_EQ(postAs(op, viewerCsrf), 403) << "another session's CSRF token";
    EXPECT_EQ(postAs(op, opCsrf), 405) << "an operator with its token reaches the route";
    EXPECT_EQ(http(url("/api/tanks"), {.cookie = viewer}).status, 200);

    // The tank named with markup goes out as a JSON string, exactly as the tank list has it.
    ASSERT_TRUE(waitUntil([&] {
        const HttpReply r = http(url("/api/tanks/1"), {.cookie = viewer});
        return r.status == 200 && Json::parse(r.body).value("TankName", "") == kHostileName;
    })) << log();
    const HttpReply tanks = http(url("/api/tanks"), {.cookie = viewer});
    EXPECT_EQ(tanks.header("content-type"), "application/json");
    EXPECT_EQ(tanks.header("cache-control"), "no-store");
    EXPECT_EQ(tanks.header("x-content-type-options"), "nosniff");
    EXPECT_NE(tanks.header("content-security-policy").find("script-src 'self'"), std::string::npos);
}

TEST_F(WebConsoleTest, FailedLoginsAreLimitedPerAddressAndSayNothingOfTheUser) {
    start();
    ASSERT_TRUE(waitListening());
    const HttpReply unknown = http(url("/api/login"), loginRequest("nobody", "guess"));
    const HttpReply wrong = http(url("/api/login"), loginRequest("vic", "guess"));
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(unknown.body, wrong.body);
    long status = 0;
    // The limit's count is left to the service; the loop stops at the first 429 and gives up after
    // 10 tries.
    for (int i = 0; i < 10 && status != 429; ++i)
        status = http(url("/api/login"), loginRequest("vic", "guess")).status;
    EXPECT_EQ(status, 429);
    const HttpReply locked = http(url("/api/login"), loginRequest("vic", kPassword));
    EXPECT_EQ(locked.status, 429) << "the right password waits too";
    EXPECT_FALSE(locked.header("retry-after").empty());
}

TEST_F(WebConsoleTest, PathsOutsideThePagesAreNotServedHoweverEncoded) {
    writeFile("secret.txt", "root:x:0:0");
    start();
    ASSERT_TRUE(waitListening());
    const auto [viewer, csrf] = logIn("vic");
    for (const char* path :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/%252e%252e/secret.txt", "/js/../../secret.txt",
          "/js/%2e%2e/%2e%2e/secret.txt", "/..%2fsecret.txt", "/%2e%2e%2f%2e%2e%2fetc%2fpasswd",
          "/css/..%5c..%5csecret.txt", "//etc/passwd", "/secret.txt", "/OstrelServiceLog.txt",
          "/api/export?kind=history&tank=..%2Fsecret&date=2026-12-09",
          "/api/export?kind=history&tank=%252e%252e%252fsecret&date=2026-12-09",
          "/api/tanks/..%2Fsecret/day?date=2026-12-09"}) {
        // http() sends the path unchanged, so ../ and encoded forms reach the server as written. A
        // 404 with no file content is required for each of them.
        const HttpReply r = http(url(path), {.cookie = viewer});
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << path;
    }
}

TEST_F(WebConsoleTest, PlainHttpBeyondLoopbackIsRefusedWithALineNamingTheSetting) {
    start({{"BindAddress", "0.0.0.0"}});
    // A non-loopback address without a certificate keeps the console off, and the settings report
    // names the same setting.
    ASSERT_TRUE(waitLog("ERROR: Web console stays off: [Web] BindAddress 0.0.0.0 is not loopback"));
    EXPECT_EQ(connectWeb(), -1) << "nothing listens";
    std::string report;
    EXPECT_EQ(runService({"SETTINGS"}, report), 0);
    EXPECT_NE(report.find("ERROR: Web console stays off: [Web] BindAddress 0.0.0.0"),
              std::string::npos);
}

TEST_F(WebConsoleTest, HttpsWithAThrowAwayAuthority) {
    const auto run = [](const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    };
    const std::string dir = root.path().string();
    // A one-day CA, and a server key and certificate signed by it.
    ASSERT_TRUE(run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=TestCA -keyout " +
                    dir + "/ca.key -out " + dir + "/ca.pem"));
    ASSERT_TRUE(run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + dir +
                    "/web.key -out " + dir + "/web.csr"));
    // The IP subjectAltName lets curl match the certificate to 127.0.0.1. The path uses ../
    // because the command below reads dir/ext.cnf, one level above where writeFile puts relative
    // names.
    writeFile("../ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    ASSERT_TRUE(run("openssl x509 -req -in " + dir + "/web.csr -CA " + dir + "/ca.pem -CAkey " +
                    dir + "/ca.key -CAcreateserial -days 1 -extfile " + dir + "/ext.cnf -out " +
                    dir + "/web.pem"));
    start({{"BindAddress", "127.0.0.1"},
           {"CertFile", dir + "/web.pem"},
           {"KeyFile", dir + "/web.key"}});
    const std::string ca = dir + "/ca.pem";
    ASSERT_TRUE(
        waitUntil([&] { return http(url("/login.html", "https"), {.caFile = ca}).status == 200; }));
    const HttpReply login = http(url("/api/login", "https"), [&] {
        HttpOptions o = loginRequest("vic", kPassword);
        o.caFile = ca;
        return o;
    }());
    EXPECT_EQ(login.status, 200);
    EXPECT_NE(login.header("set-cookie").find("; Secure"), std::string::npos);
    EXPECT_FALSE(login.header("strict-transport-security").empty());
    // Without the CA file, verification fails and the status stays 0.
    EXPECT_EQ(http(url("/login.html", "https")).status, 0) << "an unknown authority is refused";
    // The short timeout keeps a wait on the HTTPS port from lasting the default 20 s.
    EXPECT_NE(http(url("/login.html", "http"), {.timeoutMs = 3000}).status, 200)
        << "no plain HTTP on the HTTPS port";
}

TEST_F(WebConsoleTest, BoundsHoldAgainstFloodsStallsGarbageAndChurn) {
    // A 2 s time-out and at most 8 connections from one address bound the cases below.
    start({{"Timeout", "2"}, {"MaxPerAddress", "8"}});
    ASSERT_TRUE(waitListening());
    const auto [viewer, csrf] = logIn("vic");

    // A head larger than the bound, a body larger than the bound (refused before it is sent).
    int fd = connectWeb();
    sendText(fd, "GET /login.html HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40000, 'a') +
                     "\r\n\r\n");
    EXPECT_TRUE(receive(fd, 5000).bytes.starts_with("HTTP/1.1 431")) << "head too large";
    ::close(fd);
    fd = connectWeb();
    sendText(fd, "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "Content-Length: 100000000\r\n\r\n");
    EXPECT_TRUE(receive(fd, 5000).bytes.starts_with("HTTP/1.1 413")) << "body too large";
    ::close(fd);

    // Garbage is answered with an error and the connection ends.
    fd = connectWeb();
    // The length is given explicitly, because the text holds a NUL byte that would otherwise end
    // the string.
    sendText(fd, std::string("\x16\x03\x01\xff\x00garbage\r\n\r\n", 18));
    const Received garbage = receive(fd, 5000);
    EXPECT_TRUE(garbage.closed);
    EXPECT_EQ(garbage.bytes.find("200 OK"), std::string::npos);
    ::close(fd);

    // A head sent a byte at a time and a body that never ends are cut off after the time-out.
    const int slowHead = connectWeb();
    const int endlessBody = connectWeb();
    sendText(endlessBody, "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: "
                          "application/json\r\nContent-Length: 1000\r\n\r\n{");
    bool headCut = false;
    // Each turn sends one more head byte and waits 200 ms, up to 60 turns. The body gets a byte
    // each turn too, yet it must still be cut off, so steady trickling does not keep a request
    // alive past the time-out.
    for (int i = 0; i < 60 && !headCut; ++i) {
        headCut = !sendText(slowHead, "X") || receive(slowHead, 200).closed;
        sendText(endlessBody, " ");
    }
    EXPECT_TRUE(headCut) << "a head that trickles in";
    EXPECT_TRUE(receive(endlessBody, 5000).closed) << "a body that never ends";
    ::close(slowHead);
    ::close(endlessBody);

    // A flood from one address: connections beyond the bound are refused at once.
    std::vector<int> flood;
    for (int i = 0; i < 8; ++i)
        flood.push_back(connectWeb());
    const int extra = connectWeb();
    // The ninth connection may be refused outright or accepted and closed at once; either passes.
    EXPECT_TRUE(extra < 0 || receive(extra, 3000).closed) << "the ninth from one address";
    if (extra >= 0)
        ::close(extra);
    for (const int f : flood)
        ::close(f);

    // Churn: many connections opened and closed, half-way through a request or not at all.
    for (int i = 0; i < 300; ++i) {
        const int c = connectWeb();
        // Odd turns send an unfinished head before closing, and even turns close at once.
        if (c >= 0 && i % 2)
            sendText(c, "GET /api/tanks HTTP/1.1\r\nHost:");
        if (c >= 0)
            ::close(c);
    }

    // Once the refused and cut-off connections are gone, the console answers as before.
    EXPECT_TRUE(
        waitUntil([&] { return http(url("/api/tanks"), {.cookie = viewer}).status == 200; }));
    EXPECT_TRUE(service->running());
}

// An event stream that is never read is dropped and logged; a reading one keeps getting
// events, and polling goes on.
TEST_F(WebConsoleTest, AnEventStreamThatIsNeverReadIsDroppedWithoutHoldingUpTheOthers) {
    // A poll interval of 0 sends tank events as fast as the line allows, so the stalled stream
    // falls behind quickly.
    start({{"Timeout", "2"}}, 0);
    ASSERT_TRUE(waitListening());
    const auto [viewer, csrf] = logIn("vic");
    const std::string request =
        "GET /api/events HTTP/1.1\r\nHost: x\r\nCookie: lw_session=" + viewer + "\r\n\r\n";
    // This connection is opened with the extra argument 4096 and is never read, so the server's
    // writes to it back up.
    const int stalled = connectTo("127.0.0.1", webPort, 4096);
    sendText(stalled, request);
    const int reader = connectWeb();
    sendText(reader, request);
    std::string stream;
    ASSERT_TRUE(waitUntil([&] {
        stream += receive(reader, 100).bytes;
        return stream.find("event: tanks") != std::string::npos;
    })) << "a live change after the state\n"
        << stream;
    EXPECT_NE(stream.find("event: state"), std::string::npos);
    EXPECT_TRUE(waitLog("Web console: event stream of 127.0.0.1 dropped")) << log();
    const size_t before = stream.size();
    // Searching from before requires a tanks event that arrived after the stalled stream was
    // dropped.
    EXPECT_TRUE(waitUntil([&] {
        stream += receive(reader, 100).bytes;
        return stream.find("event: tanks", before) != std::string::npos;
    })) << "the reading stream still gets changes";
    ::close(stalled);
    ::close(reader);
}

TEST_F(WebConsoleTest, UserCommandKeepsTheUsersFileOwnerOnly) {
    std::filesystem::remove(settingsDir / "console-users");
    const std::string bin = LEVELWATCH_BIN_DIR "/OstrelService";
    const std::map<std::string, std::string> env{{"OSTREL_SETTINGS_DIR", settingsDir.string()}};
    // The password is read from standard input. The long one is accepted, and the short one fails
    // with exit code 1.
    EXPECT_EQ(
        runToEnd({"/bin/sh", "-c", "echo long-password | " + bin + " USER ADD ann admin"}, env)
            .exitCode,
        0);
    EXPECT_EQ(
        runToEnd({"/bin/sh", "-c", "echo short | " + bin + " USER ADD bob viewer"}, env).exitCode,
        1);
    // A name that validUserName refuses exits with 2.
    EXPECT_EQ(runToEnd({bin, "USER", "ADD", "<b>", "viewer"}, env).exitCode, 2);
    const RunResult list = runToEnd({bin, "USER", "LIST"}, env);
    EXPECT_EQ(list.output, "ann admin\n");
    EXPECT_EQ(std::filesystem::status(settingsDir / "console-users").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(runToEnd({bin, "USER", "DEL", "ann"}, env).exitCode, 0);
    // Deleting a user that no longer exists exits with 1.
    EXPECT_EQ(runToEnd({bin, "USER", "DEL", "ann"}, env).exitCode, 1);
}
