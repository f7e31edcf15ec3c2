// The console's answers to requests, as a browser and as an attacker would send them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ConsoleApp.h"
#include "ConsolePublisher.h"
#include "DateTime.h"
#include "Files.h"
#include "HistoryCsv.h"
#include "HistoryFile.h"
#include "RecordingLog.h"
#include "Secrets.h"

using namespace lw;
using lw::test::TempDir;
using Json = nlohmann::json;

namespace {

// A zero offset, so times render as UTC, with +00:00.
const FixedUtcOffset kUtc(0);

// Runs the console in-process on a temporary folder, with no sockets, so that requests go straight
// to ConsoleApp::handle. The members are built in declaration order, and app comes last because it
// takes references to all the others.
struct Console {
    TempDir dir{"web-app"};
    StaticFiles files{{"/index.html", staticFile("index.html", "<h1>tanks</h1>")},
                      {"/login.html", staticFile("login.html", "<form>")},
                      {"/js/app.js", staticFile("app.js", "import x;")}};
    // Two topics, and the same size argument the lagging-stream test shrinks to 4096.
    LiveHub hub{{kTanksTopic, kUnitsTopic}, 1 << 20};
    // As the session tests show, the arguments are 1800 seconds of idle time and at most 100
    // sessions.
    SessionStore sessions{1800, 100};
    // Three failures lock an address, which the 429 test relies on.
    LoginLimiter limiter{{.maxFailures = 3}};
    // The cache exists before the constructor writes the file. It reads the file again only when
    // the file has changed.
    ConsoleUsersCache users{dir / "console-users"};
    lw::test::RecordingLog log;
    const HistoryFolder history{
        dir.path(), Formats{},
        std::make_shared<const MonthAliases>(std::vector<MonthNames>{Formats{}.shortMonthNames})};
    std::unique_ptr<ConsoleApp> app;

    explicit Console(bool anonymous = false) {
        // Hashing is slow, so one hash of "secret" is made once and reused by every Console and
        // both users.
        static const std::string hash = hashPassword("secret");
        ConsoleUsersFile(dir / "console-users")
            .write({{"vic", Role::Viewer, hash}, {"opal", Role::Operator, hash}});
        // With anonymous set, requests without a session are served as a viewer, as
        // AnonymousViewerReadsButChangesNothing checks.
        app = std::make_unique<ConsoleApp>(ConsoleConfig{false, anonymous, &history}, files, hub,
                                           sessions, limiter, users, log);
    }

    HttpResponse send(HttpRequest r) {
        // The query apart from the path, as the server hands them over.
        if (const size_t q = r.path.find('?'); q != std::string::npos) {
            std::string query = r.path.substr(q + 1);
            r.path.resize(q);
            // Using <= lets a trailing '&' or an empty query still yield one empty pair. A
            // repeated key keeps its last value.
            for (size_t at = 0; at <= query.size();) {
                const size_t end = std::min(query.find('&', at), query.size());
                const std::string pair = query.substr(at, end - at);
                const size_t eq = pair.find('=');
                // When there is no '=', substr(0, npos) takes the whole pair as the key.
                r.query[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
                at = end + 1;
            }
        }
        if (r.clientAddress.empty())
            r.clientAddress = "127.0.0.1";
        r.headers.emplace("host", "plant:8080");
        return app->handle(r, 0);
    }
    HttpResponse get(const std::string& path, const std::string& cookie = {}) {
        return send({.method = "GET", .path = path, .sessionCookie = cookie});
    }
    // Failed logins can be spread over several addresses, so they do not add up to the limiter's
    // lock.
    HttpResponse loginAs(const std::string& user, const std::string& password,
                         const std::string& address = "127.0.0.1") {
        HttpRequest r{.method = "POST", .path = "/api/login"};
        r.headers = {{"content-type", "application/json"}};
        r.body = Json{{"user", user}, {"password", password}}.dump();
        r.clientAddress = address;
        return send(r);
    }
    // The session cookie's value and the CSRF token of a login.
    std::pair<std::string, std::string> session(const std::string& user) {
        const HttpResponse r = loginAs(user, "secret");
        EXPECT_EQ(r.status, 200) << r.body;
        std::string cookie;
        for (const auto& [name, value] : r.headers)
            if (name == "Set-Cookie")
                cookie = value.substr(value.find('=') + 1, 64);
        return {cookie, Json::parse(r.body)["csrf"]};
    }
    HttpResponse post(const std::string& path, const std::string& cookie, const std::string& csrf,
                      const std::string& origin = "http://plant:8080") {
        // An empty csrf or origin leaves that header out, so tests can send requests that lack
        // one.
        HttpRequest r{.method = "POST", .path = path, .sessionCookie = cookie};
        if (!csrf.empty())
            r.headers.emplace(std::string(kCsrfHeader), csrf);
        if (!origin.empty())
            r.headers.emplace("origin", origin);
        return send(r);
    }
};

// Matches the name exactly as the response spells it, for example "Set-Cookie", and returns the
// first match. A missing header reads as empty.
std::string header(const HttpResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
        if (n == name)
            return v;
    return {};
}

} // namespace

TEST(WebApp, LoginSetsAStrictHttpOnlyCookieAndSaysNothingOfWhichPartWasWrong) {
    Console c;
    const HttpResponse ok = c.loginAs("vic", "secret");
    ASSERT_EQ(ok.status, 200);
    const std::string cookie = header(ok, "Set-Cookie");
    EXPECT_TRUE(cookie.starts_with("lw_session=")) << cookie;
    EXPECT_NE(cookie.find("; HttpOnly; SameSite=Strict"), std::string::npos);
    // The user is checked as a viewer, and the wrong-password and unknown-user logins come from
    // other addresses, so neither counts toward a lock on 127.0.0.1.
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP on loopback";
    EXPECT_EQ(Json::parse(ok.body)["role"], "viewer");

    const HttpResponse wrongPassword = c.loginAs("vic", "guess", "10.1.1.1");
    const HttpResponse noSuchUser = c.loginAs("nobody", "guess", "10.1.1.2");
    EXPECT_EQ(wrongPassword.status, 401);
    EXPECT_EQ(wrongPassword.status, noSuchUser.status);
    // The status and body must be the same for both, so a login cannot tell whether a user exists.
    EXPECT_EQ(wrongPassword.body, noSuchUser.body);
    EXPECT_TRUE(header(wrongPassword, "Set-Cookie").empty());
}

TEST(WebApp, FailedLoginsFromOneAddressAreRefusedWith429EvenWithTheRightPassword) {
    Console c;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.loginAs("vic", "guess", "10.0.0.9").status, 401);
    const HttpResponse locked = c.loginAs("vic", "secret", "10.0.0.9");
    EXPECT_EQ(locked.status, 429);
    EXPECT_FALSE(header(locked, "Retry-After").empty());
    EXPECT_EQ(c.loginAs("vic", "secret", "10.0.0.8").status, 200) << "other addresses log in";
    EXPECT_TRUE(c.log.has("Web console: a failed login from 10.0.0.9.", 1));
    EXPECT_TRUE(c.log.has(
        "Web console: logins from 10.0.0.9 refused for a while after repeated failures.", 0));
    EXPECT_TRUE(c.log.has("Web console: vic (viewer) logged in from 10.0.0.8.", 1));
    // Checks that no log line contains the guessed password.
    for (const auto& line : c.log.texts())
        EXPECT_EQ(line.find("guess"), std::string::npos) << "no password in the log: " << line;
}

TEST(WebApp, RequestsAnAttackerWouldSend) {
    Console c;
    const auto [viewer, viewerCsrf] = c.session("vic");
    const auto [op, opCsrf] = c.session("opal");
    HttpRequest form{.method = "POST", .path = "/api/login", .body = "user=vic&password=secret"};
    form.headers = {{"content-type", "application/x-www-form-urlencoded"}};
    HttpRequest foreignLogin{.method = "POST", .path = "/api/login", .body = "{}"};
    foreignLogin.headers = {{"content-type", "application/json"}, {"origin", "http://evil"}};
    // Every response is built while the array is initialised, in the listed order, before any
    // check runs. The logout without a token fails with 403, so the viewer's session is still
    // valid for the later cases.
    struct Case {
        const char* what;
        HttpResponse response;
        int status;
    } cases[] = {
        {"no session", c.get("/api/tanks"), 401},
        {"a made-up session", c.get("/api/tanks", std::string(64, 'a')), 401},
        {"the CSRF token as the cookie", c.get("/api/tanks", viewerCsrf), 401},
        {"a viewer's POST", c.post("/api/tanks", viewer, viewerCsrf), 403},
        {"a viewer's POST to a route that does not exist", c.post("/api/x", viewer, viewerCsrf),
         403},
        {"an operator's POST without the CSRF token", c.post("/api/tanks", op, ""), 403},
        {"an operator's POST with another session's token", c.post("/api/tanks", op, viewerCsrf),
         403},
        {"an operator's POST from another origin", c.post("/api/tanks", op, opCsrf, "http://evil"),
         403},
        {"an operator's POST with its token, to a read-only route",
         c.post("/api/tanks", op, opCsrf), 405},
        {"logout without the token", c.post("/api/logout", viewer, ""), 403},
        {"a login as a form from another site", c.send(form), 415},
        {"a login from another origin", c.send(foreignLogin), 403},
        {"a page without a session", c.get("/index.html"), 303},
        {"the root without a session", c.get("/"), 303},
        {"a page outside the table", c.get("/../etc/passwd"), 404},
        {"a page by another name", c.get("/index.html/", viewer), 404},
        {"a percent-encoded name that the server decoded once", c.get("/%2e%2e/etc/passwd"), 404},
        {"a POST to a page", c.post("/index.html", viewer, viewerCsrf), 405},
        {"the login page", c.get("/login.html"), 200},
        {"a script", c.get("/js/app.js"), 200},
        {"a page with a session", c.get("/", viewer), 200},
        {"the API with a session", c.get("/api/tanks", viewer), 200},
        {"no such API route", c.get("/api/nothing", viewer), 404},
        {"no such tank", c.get("/api/tanks/77", viewer), 404},
    };
    // Every answer must carry nosniff and frame-ancestors 'none', including errors and redirects.
    for (const Case& k : cases) {
        EXPECT_EQ(k.response.status, k.status) << k.what << ": " << k.response.body;
        EXPECT_EQ(header(k.response, "X-Content-Type-Options"), "nosniff") << k.what;
        EXPECT_NE(header(k.response, "Content-Security-Policy").find("frame-ancestors 'none'"),
                  std::string::npos)
            << k.what;
    }
    EXPECT_EQ(header(c.get("/api/tanks", viewer), "Cache-Control"), "no-store");
    EXPECT_EQ(header(c.get("/"), "Location"), "/login.html");

    // Logout ends only the viewer's session; the operator's session keeps working.
    EXPECT_EQ(c.post("/api/logout", viewer, viewerCsrf).status, 200);
    EXPECT_EQ(c.get("/api/tanks", viewer).status, 401) << "logged out";
    EXPECT_EQ(c.get("/api/tanks", op).status, 200) << "other sessions stay";
}

TEST(WebApp, RemovingAUserEndsItsSessions) {
    Console c;
    const auto [viewer, csrf] = c.session("vic");
    ConsoleUsersFile file(c.dir / "console-users");
    auto users = file.read();
    // Removes the first user written, vic. The next request finds the file changed, and the
    // sessions of users no longer in it end.
    users.erase(users.begin());
    file.write(users);
    EXPECT_EQ(c.get("/api/session", viewer).status, 401);
}

TEST(WebApp, AnonymousViewerReadsButChangesNothing) {
    Console c(true);
    EXPECT_EQ(c.get("/").status, 200);
    const HttpResponse s = c.get("/api/session");
    EXPECT_EQ(Json::parse(s.body)["role"], "viewer");
    EXPECT_FALSE(Json::parse(s.body).contains("csrf"));
    // An anonymous viewer has no CSRF token, so its POST is refused.
    EXPECT_EQ(c.post("/api/logout", "", "").status, 403);
}

TEST(WebApp, StaticFilesAnswerConditionalRequestsWithTheirTag) {
    Console c;
    const HttpResponse first = c.get("/js/app.js");
    EXPECT_EQ(first.contentType, "text/javascript; charset=utf-8");
    HttpRequest again{.method = "GET", .path = "/js/app.js"};
    // The reply's ETag, sent back as if-none-match, gives 304 with no body.
    again.headers.emplace("if-none-match", header(first, "ETag"));
    const HttpResponse second = c.send(again);
    EXPECT_EQ(second.status, 304);
    EXPECT_TRUE(second.body.empty());
}

namespace {

// Builds a record with Status 0, which the publisher shows as "Good". DateTime counts days, so 1 /
// 86400 is one second.
TankRecord tank(const std::string& id, double level, double time) {
    TankRecord r;
    r.ID = id;
    r.Status = 0;
    r.Level = level;
    r.DateTime = time;
    return r;
}

} // namespace

TEST(WebPublisher, PublishesATankWhenItsRowNameUnitOrStalenessChangedAndNotOtherwise) {
    LiveHub hub({kTanksTopic, kUnitsTopic}, 1 << 20);
    ConsolePublisher publisher(hub, kUtc);
    const double t0 = 46000;
    TankTable lastData({tank("9012", 10, t0), tank("3", 5, t0)});
    TankTable names;
    names.appendRow([] {
        TankRecord r;
        r.ID = "3";
        r.TankName = "<img src=x onerror=alert(1)>";
        return r;
    }());

    // The last argument, 30, is published as staleAfter, in seconds.
    publisher.tick(lastData, names, t0, 30);
    auto stream = hub.subscribe("", [] {});
    const Json state = [&] {
        std::string text, part;
        while (stream->read(part, 1 << 20, [] {}) == LiveHub::Stream::Read::Data)
            text += part;
        // Keeps the text from the first '{' to the last '}', which strips the event framing around
        // the JSON.
        return Json::parse(text.substr(text.find('{'), text.rfind('}') - text.find('{') + 1));
    }();
    EXPECT_EQ(state["staleAfter"], 30);
    ASSERT_EQ(state["tanks"].size(), 2u);
    EXPECT_EQ(state["tanks"][1]["TankName"], "<img src=x onerror=alert(1)>")
        << "texts go out as they are, as JSON strings; the pages show them as text";
    EXPECT_EQ(state["tanks"][0]["StatusText"], "Good");
    EXPECT_EQ(state["tanks"][0]["DateTime"], isoDateTime(t0, 0));
    EXPECT_FALSE(state["tanks"][0]["Stale"]);

    const uint64_t before = hub.version();
    // 10 seconds after t0 is within the 30 s limit, so nothing is published and the version stays
    // the same.
    publisher.tick(lastData, names, t0 + 10.0 / 86400, 30);
    EXPECT_EQ(hub.version(), before) << "nothing changed";

    // At 31 seconds, both tanks pass the 30 s limit. They go out together and raise the version by
    // one.
    publisher.tick(lastData, names, t0 + 31.0 / 86400, 30);
    EXPECT_EQ(hub.version(), before + 1) << "both tanks went stale in one event";
    EXPECT_TRUE(Json::parse(*hub.itemJson(kTanksTopic, "9012"))["Stale"]);

    UnitHealth unit;
    unit.address = 12;
    unit.tanks = {"9012"};
    unit.state = UnitState::Lost;
    // Marks tank 9012 as lost under unit 12 and publishes the unit as well; tank 3 is in no unit
    // and stays not lost.
    publisher.unitsUpdated(std::span(&unit, 1), lastData, names, t0 + 31.0 / 86400);
    const Json lost = Json::parse(*hub.itemJson(kTanksTopic, "9012"));
    EXPECT_TRUE(lost["Lost"]);
    EXPECT_EQ(lost["Unit"], 12);
    EXPECT_FALSE(Json::parse(*hub.itemJson(kTanksTopic, "3"))["Lost"]);
    const Json u = Json::parse(*hub.itemJson(kUnitsTopic, "12"));
    EXPECT_EQ(u["State"], "Lost");
    EXPECT_EQ(u["Tanks"], "9012");

    lastData.values(0).Level = 11;
    const uint32_t ids[] = {9012};
    publisher.tanksUpdated({12, 16, ids, t0}, lastData, names, t0 + 32.0 / 86400);
    const Json updated = Json::parse(*hub.itemJson(kTanksTopic, "9012"));
    EXPECT_EQ(updated["Level"], 11);
    EXPECT_EQ(updated["DispTypeText"], "R300S");

    // An empty unit list removes unit 12 and clears Lost on its tank.
    publisher.unitsUpdated({}, lastData, names, t0);
    EXPECT_FALSE(hub.itemJson(kUnitsTopic, "12")) << "a unit that left the poll list goes";
    EXPECT_FALSE(Json::parse(*hub.itemJson(kTanksTopic, "9012"))["Lost"]);
}

TEST(WebApp, ADayOfHistoryAsColumnsAndOnlyEverAHistoryFile) {
    Console c;
    const auto [viewer, csrf] = c.session("vic");
    const double day = encodeDateTime({2026, 12, 9});
    // Writes a day file for tank "7"; the request below asks for "007", and the answer names the
    // tank "7".
    lw::test::writeFile(c.dir / historyFileName(day, "7", Formats{}),
                        "DateTime\tStatus\tLevel\tVolume\tTemperature\tInput1\tInput2\r\n"
                        "12/09/2026 00:00:10\t0\t10.5\t300\t-4\t7\t\r\n"
                        "12/09/2026 00:01:10\t0\t11\t310\t-3\t8\t\r\n");
    const HttpResponse r = c.get("/api/tanks/007/day?date=2026-12-09", viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    const Json j = Json::parse(r.body);
    EXPECT_TRUE(j["found"]);
    EXPECT_EQ(j["tank"], "7");
    ASSERT_EQ(j["fields"][0], "DateTime");
    // The two readings are 60 s apart, and so are the values: 1796774470 − 1796774410 = 60.
    EXPECT_EQ(j["columns"][0], Json::parse("[1796774410, 1796774470]")) << "local time as UTC";
    EXPECT_EQ(j["columns"][1], Json::parse("[10.5, 11]"));
    EXPECT_EQ(j["columns"][3], Json::parse("[-4, -3]"));
    EXPECT_EQ(j["columns"][4], Json::parse("[null, null]")) << "no value below the interface";

    EXPECT_FALSE(Json::parse(c.get("/api/tanks/8/day?date=2026-12-09", viewer).body)["found"]);

    // Any date in December selects the month "2026-12", which has one row, for the one day with
    // readings.
    const Json month = Json::parse(c.get("/api/tanks/7/month?date=2026-12-31", viewer).body);
    EXPECT_EQ(month["month"], "2026-12");
    ASSERT_EQ(month["rows"].size(), 1u);
    EXPECT_EQ(month["rows"][0]["DateTime"], "2026-12-09");
    // LevelMin is min(10.5, 11) = 10.5, and TemperatureMax is max(−4, −3) = −3.
    EXPECT_EQ(month["rows"][0]["LevelMin"], 10.5);
    EXPECT_EQ(month["rows"][0]["TemperatureMax"], -3);
    EXPECT_FALSE(month["rows"][0].contains("LevelBelowMin")) << "no reading, no value";

    // The CSV of `Levelwatch --export`, as a download.
    const HttpResponse csv = c.get("/api/export?kind=history&tank=007&date=2026-12-09", viewer);
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    // The export must match historyCsv of the same day byte for byte. The file name uses the tank
    // ID without its leading zeros.
    EXPECT_EQ(csv.body, historyCsv(c.history.day("7", day).rows));
    EXPECT_TRUE(csv.body.starts_with("DateTime,Level,Volume,Temperature,"));
    EXPECT_EQ(header(csv, "Content-Disposition"),
              "attachment; filename=\"7-2026-12-09-history.csv\"");
    EXPECT_EQ(c.get("/api/export?kind=monthly&tank=7&date=2026-12-09", viewer).body,
              monthCsv(c.history.month("7", day).rows));
    // A month of 13, a missing date, a non-numeric ID, a negative ID and a path with .. all give
    // 404.
    for (const char* bad :
         {"/api/tanks/7/day?date=2026-13-01", "/api/tanks/7/day",
          "/api/tanks/x7/day?date=2026-12-09", "/api/tanks/-7/day?date=2026-12-09",
          "/api/tanks/7/../../etc/day?date=2026-12-09"})
        EXPECT_EQ(c.get(bad, viewer).status, 404) << bad;
}
