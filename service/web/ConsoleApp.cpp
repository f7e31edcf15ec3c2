/*
 * Answers every HTTP request of the web console. handle sends paths under /api to api and
 * everything else to page, then adds the security headers to every answer, errors included. api
 * finds the caller from the session cookie (or as the anonymous viewer when the configuration
 * allows it), matches the path against the route table, applies the origin, CSRF token and role
 * checks that unsafe methods need, and calls the route's handler. The alarm handlers work through
 * config_.alarms and answer 503 when it is absent; the history handlers read config_.history.
 */
#include "ConsoleApp.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

#include "AlarmJson.h"
#include "ConsoleAlarms.h"
#include "ConsoleHistory.h"
#include "ConsolePublisher.h"
#include "HistoryCsv.h"
#include "Secrets.h"

namespace lw {
namespace {

using Json = nlohmann::json;

// Also used as a prefix in content-type checks, so "application/json; charset=utf-8" passes them.
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kLoginFailed = "Wrong user name or password.";
constexpr std::string_view kAnonymousUser = "anonymous";

// Scripts and styles from the console's own files only; no framing, plugins or foreign forms.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

bool safeMethod(std::string_view method) {
    return method == "GET" || method == "HEAD";
}

// The `error` helper below builds on this, so every error answer is a JSON object with an "error"
// member.
HttpResponse json(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.contentType = kJson;
    r.body = std::move(body);
    return r;
}

HttpResponse error(int status, std::string_view message) {
    return json(status, Json{{"error", message}}.dump());
}

// Empty segments are skipped: "/api//tanks/7/" gives ["api", "tanks", "7"].
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const size_t end = path.find('/');
        out.push_back(path.substr(0, end));
        path.remove_prefix(end == std::string_view::npos ? path.size() : end);
    }
    return out;
}

// "*" in a pattern stands for one segment.
bool matches(std::string_view pattern, std::string_view path) {
    const auto p = segments(pattern);
    const auto s = segments(path);
    // Because segments drops empty parts, "/api/tanks/" would otherwise match "/api/tanks", so a
    // trailing slash is refused here.
    if (p.size() != s.size() || path.ends_with('/'))
        return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] != "*" && p[i] != s[i])
            return false;
    return true;
}

// The origin a page of this server has, as the browser names it in Origin: the scheme and the
// Host the browser asked for.
bool sameOrigin(const HttpRequest& r, bool https) {
    const std::string_view origin = r.header("origin");
    if (origin.empty())
        return true; // not sent by browsers on same-origin GETs; the CSRF token still decides
    return origin == std::string(https ? "https://" : "http://") + std::string(r.header("host"));
}

std::string cookie(std::string_view value, bool https, bool clear) {
    // HttpOnly keeps the cookie from scripts, and SameSite=Strict keeps it off requests started by
    // other sites.
    std::string c = std::string(kSessionCookie) + '=' + std::string(value) +
                    "; Path=/; HttpOnly; SameSite=Strict";
    if (https)
        c += "; Secure";
    // Clearing sends an empty value with Max-Age=0, which makes the browser drop the cookie.
    if (clear)
        c += "; Max-Age=0";
    return c;
}

// Texts an operator types: at most this many bytes are kept.
constexpr size_t kCommentLimit = 500;

// A JSON object from a request body sent as JSON; empty for anything else.
std::optional<Json> jsonBody(const HttpRequest& r) {
    if (!r.header("content-type").starts_with(kJson))
        return std::nullopt;
    // Parsing with exceptions off returns a discarded value on bad input, which is not an object
    // and so gives nullopt.
    Json body = Json::parse(r.body, nullptr, false);
    if (!body.is_object())
        return std::nullopt;
    return body;
}

// The text under `name`, cut to kCommentLimit bytes (not inside a UTF-8 character); empty when
// missing; nullopt when it is there but no text.
std::optional<std::string> textMember(const Json& body, const char* name) {
    if (!body.contains(name))
        return std::string();
    if (!body[name].is_string())
        return std::nullopt;
    std::string text = body[name];
    if (text.size() > kCommentLimit) {
        // Backs up over UTF-8 continuation bytes (10xxxxxx). If the byte at 500 continues a
        // two-byte character that starts at 499, the text ends at 499 and the character is dropped
        // whole.
        size_t end = kCommentLimit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
    }
    return text;
}

std::optional<AlarmKey> keyMember(const Json& body) {
    if (!body.contains("key") || !body["key"].is_string())
        return std::nullopt;
    // Only the text's form is checked here; alarmKeyFromText decides whether it reads.
    return alarmKeyFromText(body["key"].get<std::string>());
}

std::optional<uint32_t> tankIdOf(std::string_view text) {
    // At most ten digits fit in uint64_t, so stoull cannot throw; "4294967296" still fails the
    // check below. Leading zeros are accepted.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    const uint64_t value = std::stoull(std::string(text));
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::string sessionJson(const Session& s, bool anonymous) {
    // The CSRF token goes only to a logged-in session; an anonymous caller has none, and api
    // refuses it every unsafe method anyway.
    Json j{{"user", s.user}, {"role", roleName(s.role)}, {"anonymous", anonymous}};
    if (!anonymous)
        j["csrf"] = s.csrf;
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

// One row of the route table: the method, the path pattern, the least role allowed, and the member
// function that answers.
struct ConsoleApp::Route {
    std::string_view method;
    std::string_view pattern;
    Role role;
    HttpResponse (ConsoleApp::*handler)(const Caller&, const HttpRequest&);
};

std::span<const ConsoleApp::Route> ConsoleApp::routes() {
    using A = ConsoleApp;
    constexpr auto kViewer = Role::Viewer;
    // A route that changes state needs operator at least; logout is anyone's own.
    constexpr auto kOperator = Role::Operator;
    constexpr auto kAdmin = Role::Admin;
    static constexpr std::array<Route, 18> kRoutes{{
        {"GET", "/api/session", kViewer, &A::sessionInfo},
        {"POST", "/api/logout", kViewer, &A::logout},
        {"GET", "/api/tanks", kViewer, &A::tanks},
        {"GET", "/api/tanks/*", kViewer, &A::tank},
        {"GET", "/api/tanks/*/day", kViewer, &A::day},
        {"GET", "/api/tanks/*/month", kViewer, &A::month},
        {"GET", "/api/export", kViewer, &A::exportCsv},
        {"GET", "/api/units", kViewer, &A::units},
        {"GET", "/api/events", kViewer, &A::events},
        {"GET", "/api/alarms", kViewer, &A::alarms},
        {"POST", "/api/alarms/ack", kOperator, &A::acknowledge},
        {"POST", "/api/alarms/shelve", kOperator, &A::shelve},
        {"POST", "/api/alarms/unshelve", kOperator, &A::unshelve},
        {"GET", "/api/alarms/journal", kViewer, &A::journal},
        {"GET", "/api/alarms/journal.csv", kViewer, &A::journalCsvRoute},
        {"GET", "/api/limits", kViewer, &A::allLimits},
        {"GET", "/api/limits/*", kViewer, &A::tankLimits},
        {"PUT", "/api/limits/*", kAdmin, &A::setTankLimits},
    }};
    return kRoutes;
}

// API answers are never stored; pages may be stored but are checked again each time, which the
// ETag in page makes cheap. HSTS is sent only over HTTPS, for one year (31,536,000 seconds).
std::vector<std::pair<std::string, std::string>> securityHeaders(bool https, bool api) {
    std::vector<std::pair<std::string, std::string>> h{
        {"Content-Security-Policy", std::string(kContentSecurityPolicy)},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", api ? "no-store" : "no-cache"},
    };
    if (https)
        h.emplace_back("Strict-Transport-Security", "max-age=31536000");
    return h;
}

// Every dependency but the configuration is held by reference and must outlive the app.
ConsoleApp::ConsoleApp(ConsoleConfig config, const StaticFiles& files, LiveHub& hub,
                       SessionStore& sessions, LoginLimiter& limiter, ConsoleUsersCache& users,
                       LogSink& log)
    : config_(std::move(config)), files_(files), hub_(hub), sessions_(sessions), limiter_(limiter),
      users_(users), log_(log) {}

HttpResponse ConsoleApp::handle(const HttpRequest& request, double now) {
    // "/api" and "/api/..." count as API paths, while "/apix" goes to page.
    const bool api = request.path == "/api" || request.path.starts_with("/api/");
    HttpResponse r;
    try {
        r = api ? this->api(request, now) : page(request, now);
    } catch (const std::exception&) {
        // The users file went bad, memory ran out: nothing of why goes to a client.
        r = error(503, "The console cannot answer now.");
    }
    for (auto& h : securityHeaders(config_.https, api))
        r.headers.push_back(std::move(h));
    return r;
}

std::optional<Session> ConsoleApp::session(const HttpRequest& request, double now) {
    bool changed = false;
    // The user list is fetched on each call; the sessions are reconciled with it only when the
    // cache reports a change, and this happens even for requests without a cookie.
    const std::vector<ConsoleUser> users = users_.users(&changed);
    if (changed)
        sessions_.reconcile(users);
    if (request.sessionCookie.empty())
        return std::nullopt;
    return sessions_.find(request.sessionCookie, now);
}

std::optional<ConsoleApp::Caller> ConsoleApp::caller(const HttpRequest& request, double now) {
    // A missing, unknown or expired cookie falls through to the anonymous viewer when the
    // configuration allows one.
    if (auto s = session(request, now))
        return Caller{std::move(*s), false};
    if (config_.anonymousViewer)
        return Caller{Session{{}, {}, std::string(kAnonymousUser), Role::Viewer}, true};
    return std::nullopt;
}

HttpResponse ConsoleApp::page(const HttpRequest& request, double now) {
    if (!safeMethod(request.method))
        return error(405, "Pages are only read.");
    std::string_view path = request.path;
    // The root path serves index.html, and only paths in files_ are served.
    if (path == "/")
        path = "/index.html";
    const auto it = files_.find(path);
    if (it == files_.end())
        return error(404, "No such page.");
    const StaticFile& file = it->second;
    // A page of data without a login goes to the login page first; scripts and styles hold no
    // data and the login page needs them.
    if (path.ends_with(".html") && path != kLoginPage && !caller(request, now)) {
        HttpResponse r;
        r.status = 303;
        r.headers.emplace_back("Location", std::string(kLoginPage));
        return r;
    }
    HttpResponse r;
    r.headers.emplace_back("ETag", file.etag);
    // An exact If-None-Match equal to the file's ETag gets a 304 and no body, while the ETag
    // header is still sent.
    if (request.header("if-none-match") == file.etag) {
        r.status = 304;
        return r;
    }
    r.contentType = file.contentType;
    r.body = file.body;
    return r;
}

HttpResponse ConsoleApp::api(const HttpRequest& request, double now) {
    // Login is the only API path answered before any caller check, since it is where a session is
    // made.
    if (request.path == "/api/login")
        return request.method == "POST" ? login(request, now) : error(405, "Log in with POST.");
    const std::optional<Caller> who = caller(request, now);
    if (!who)
        return error(401, "Log in first.");

    const Route* route = nullptr;
    bool pathKnown = false;
    // The whole table is scanned: pathKnown tells 405 (path known, method not) from 404. HEAD is
    // served by the GET route of the same pattern.
    for (const Route& r : routes())
        if (matches(r.pattern, request.path)) {
            pathKnown = true;
            if (r.method == request.method || (r.method == "GET" && request.method == "HEAD"))
                route = &r;
        }
    // Unsafe methods are checked before the 404 and 405 answers, so an unknown POST from a caller
    // without the token gets 403. Anonymous callers are always refused here, logout included.
    if (!safeMethod(request.method)) {
        if (who->anonymous || !sameOrigin(request, config_.https) ||
            !sameSecret(request.header(kCsrfHeader), who->session.csrf))
            return error(403, "The request lacks this session's CSRF token.");
        // Only an operator or above may change anything, unless the route says otherwise.
        if (!roleAllows(who->session.role, route ? route->role : Role::Operator))
            return error(403, "Your role may not change anything here.");
    }
    if (!route)
        return pathKnown ? error(405, "Not allowed on this route.") : error(404, "No such route.");
    // A second check for every route, safe or not; each GET route asks only for viewer, and the
    // alarm actions ask for operator.
    if (!roleAllows(who->session.role, route->role))
        return error(403, "Your role may not do this.");
    return (this->*route->handler)(*who, request);
}

HttpResponse ConsoleApp::login(const HttpRequest& request, double now) {
    if (!sameOrigin(request, config_.https))
        return error(403, "Log in from the console's own page.");
    // A form from another site cannot send JSON without the browser asking first.
    if (!request.header("content-type").starts_with(kJson))
        return error(415, "Send the login as JSON.");
    // The limiter is asked before the body is parsed or a password checked. Retry-After rounds up,
    // so a 2.1-second wait is sent as 3.
    if (const double wait = limiter_.retryAfter(request.clientAddress, now); wait > 0) {
        HttpResponse r = error(429, "Too many failed logins. Try again later.");
        r.headers.emplace_back("Retry-After", std::to_string(static_cast<int>(std::ceil(wait))));
        return r;
    }
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("user") || !body.contains("password") ||
        !body["user"].is_string() || !body["password"].is_string())
        return error(400, "Send {\"user\": ..., \"password\": ...}.");
    const std::string name = body["user"];
    const std::string password = body["password"];

    const std::vector<ConsoleUser> users = users_.users();
    const std::optional<ConsoleUser> user = findUser(users, name);
    // As long for a name that does not exist as for a wrong password.
    const bool ok = user ? verifyPassword(user->hash, password) : (verifyNothing(password), false);
    // The name tried is not logged: it may be a password typed into the wrong box.
    if (!ok) {
        log_.Log("Web console: a failed login from " + request.clientAddress + ".", 1);
        // failed() returns true when this failure starts a refusal for the address, and only then
        // is the level-0 line logged.
        if (limiter_.failed(request.clientAddress, now))
            log_.Log("Web console: logins from " + request.clientAddress +
                         " refused for a while after repeated failures.",
                     0);
        return error(401, kLoginFailed);
    }
    limiter_.succeeded(request.clientAddress);
    const Session s = sessions_.create(user->name, user->role, now);
    log_.Log("Web console: " + s.user + " (" + std::string(roleName(s.role)) + ") logged in from " +
                 request.clientAddress + ".",
             1);
    HttpResponse r = json(200, sessionJson(s, false));
    // The cookie carries the session token, while the body carries the CSRF token the page must
    // send back in kCsrfHeader.
    r.headers.emplace_back("Set-Cookie", cookie(s.token, config_.https, false));
    return r;
}

HttpResponse ConsoleApp::sessionInfo(const Caller& c, const HttpRequest&) {
    return json(200, sessionJson(c.session, c.anonymous));
}

HttpResponse ConsoleApp::logout(const Caller& c, const HttpRequest&) {
    // The token is removed from the store and the browser is told to drop the cookie, so the old
    // cookie no longer finds a session.
    sessions_.remove(c.session.token);
    log_.Log("Web console: " + c.session.user + " logged out.", 1);
    HttpResponse r = json(200, "{}");
    r.headers.emplace_back("Set-Cookie", cookie("", config_.https, true));
    return r;
}

HttpResponse ConsoleApp::tanks(const Caller&, const HttpRequest&) {
    return json(200, hub_.topicJson(kTanksTopic));
}

HttpResponse ConsoleApp::tank(const Caller&, const HttpRequest& request) {
    // The last segment is the tank ID as typed; the hub answers nullopt for any ID it does not
    // list.
    const std::string_view id = segments(request.path).back();
    if (auto item = hub_.itemJson(kTanksTopic, id))
        return json(200, std::move(*item));
    return error(404, "No such tank.");
}

HttpResponse ConsoleApp::day(const Caller&, const HttpRequest& request) {
    // The path is /api/tanks/<id>/day, so segment 2 is the ID; matches has already ensured there
    // are four segments.
    const std::optional<std::string> tank = consoleTankText(segments(request.path)[2]);
    const std::string_view dateText = request.queryValue("date");
    const std::optional<double> date = consoleDate(dateText);
    if (!tank || !date)
        return error(404, "A tank ID of digits and a date YYYY-MM-DD, please.");
    return json(200, dayJson(config_.history->day(*tank, *date), *tank, dateText));
}

HttpResponse ConsoleApp::month(const Caller&, const HttpRequest& request) {
    const std::optional<std::string> tank = consoleTankText(segments(request.path)[2]);
    const std::optional<double> date = consoleDate(request.queryValue("date"));
    if (!tank || !date)
        return error(404, "A tank ID of digits and a date YYYY-MM-DD, please.");
    return json(200, monthJson(config_.history->month(*tank, *date), *tank, *date));
}

// The arguments of `Levelwatch --export`, and its CSV.
HttpResponse ConsoleApp::exportCsv(const Caller&, const HttpRequest& request) {
    const std::string_view kind = request.queryValue("kind");
    const std::optional<std::string> tank = consoleTankText(request.queryValue("tank"));
    const std::string_view dateText = request.queryValue("date");
    const std::optional<double> date = consoleDate(dateText);
    // Only two kinds are accepted, and a bad tank or date gets 404 as in day and month.
    if ((kind != "history" && kind != "monthly") || !tank || !date)
        return error(404,
                     "kind=history|monthly, a tank ID of digits and a date YYYY-MM-DD, please.");
    HttpResponse r;
    r.contentType = "text/csv; charset=utf-8";
    r.body = kind == "history" ? historyCsv(config_.history->day(*tank, *date).rows)
                               : monthCsv(config_.history->month(*tank, *date).rows);
    // The file name joins the tank text, the date as typed and the kind, as in
    // "7-2024-01-31-history.csv".
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + *tank + '-' +
                                                      std::string(dateText) + '-' +
                                                      std::string(kind) + ".csv\"");
    return r;
}

HttpResponse ConsoleApp::units(const Caller&, const HttpRequest&) {
    return json(200, hub_.topicJson(kUnitsTopic));
}

HttpResponse ConsoleApp::events(const Caller&, const HttpRequest&) {
    HttpResponse r;
    // Only the flag and content type are set; the response has no body.
    r.contentType = "text/event-stream";
    r.eventStream = true;
    return r;
}

HttpResponse ConsoleApp::alarms(const Caller&, const HttpRequest&) {
    if (!config_.alarms)
        return error(503, "The alarms are not available.");
    // The clock is read once, so the summary and the list describe the same moment.
    const double now = config_.clock->now();
    // The version is the alarms' generation number, written before the summary and the list.
    std::string out = "{\"version\":" + std::to_string(config_.alarms->generation()) +
                      ",\"summary\":" + alarmSummaryJson(config_.alarms->summary(now)) +
                      ",\"alarms\":[";
    bool first = true;
    for (const ActiveAlarm& a : config_.alarms->activeAlarms(now)) {
        if (!first)
            out += ',';
        first = false;
        out += activeAlarmJson(a, config_.alarms->tankName(a.key.tankId), *config_.offset);
    }
    out += "]}";
    return json(200, std::move(out));
}

HttpResponse ConsoleApp::actResult(AlarmActResult result, const AlarmKey& key) {
    // Only Done goes on to answer the alarm's new state; every other result maps to its own error
    // status.
    switch (result) {
    case AlarmActResult::Done:
        break;
    case AlarmActResult::NoSuchAlarm:
        return error(404, "No such alarm is listed.");
    case AlarmActResult::NotAllowed:
        return error(409, "The alarm is not in a state for this.");
    case AlarmActResult::BadRequest:
        return error(400, "Shelve for 1, 8 or 24 hours.");
    }
    const double now = config_.clock->now();
    // The answer is the alarm as it stands after the action, found by its key in the active list.
    for (const ActiveAlarm& a : config_.alarms->activeAlarms(now))
        if (a.key == key)
            return json(200,
                        activeAlarmJson(a, config_.alarms->tankName(key.tankId), *config_.offset));
    // Acknowledged after it returned: it is normal and listed no more.
    return json(200, Json{{"Key", alarmKeyText(key)}, {"State", "Normal"}}.dump());
}

HttpResponse ConsoleApp::acknowledge(const Caller& c, const HttpRequest& request) {
    if (!config_.alarms)
        return error(503, "The alarms are not available.");
    const auto body = jsonBody(request);
    if (!body)
        return error(415, "Send {\"key\": ..., \"comment\": ...} as JSON.");
    const auto key = keyMember(*body);
    // A missing comment is an empty text; a comment that is present but not a string makes it
    // nullopt and gets a 400.
    const auto comment = textMember(*body, "comment");
    if (!key || !comment)
        return error(400, "Send {\"key\": \"<tank>:<quantity>:<condition>\", \"comment\": ...}.");
    return actResult(
        config_.alarms->acknowledge(*key, c.session.user, *comment, config_.clock->now()), *key);
}

HttpResponse ConsoleApp::shelve(const Caller& c, const HttpRequest& request) {
    if (!config_.alarms)
        return error(503, "The alarms are not available.");
    const auto body = jsonBody(request);
    if (!body)
        return error(415, "Send {\"key\", \"hours\", \"reason\"} as JSON.");
    const auto key = keyMember(*body);
    const auto reason = textMember(*body, "reason");
    // Only the type of hours is checked here; a value other than 1, 8 or 24 comes back as
    // BadRequest and gets the 400 from actResult.
    if (!key || !reason || !body->contains("hours") || !(*body)["hours"].is_number_integer())
        return error(400, "Send {\"key\": ..., \"hours\": 1|8|24, \"reason\": ...}.");
    // A reason of only blanks, tabs or line breaks counts as none.
    if (reason->find_first_not_of(" \t\r\n") == std::string::npos)
        return error(400, "Give a reason for shelving.");
    const int hours = (*body)["hours"].get<int>();
    return actResult(
        config_.alarms->shelve(*key, hours, c.session.user, *reason, config_.clock->now()), *key);
}

HttpResponse ConsoleApp::unshelve(const Caller& c, const HttpRequest& request) {
    if (!config_.alarms)
        return error(503, "The alarms are not available.");
    const auto body = jsonBody(request);
    if (!body)
        return error(415, "Send {\"key\": ...} as JSON.");
    const auto key = keyMember(*body);
    if (!key)
        return error(400, "Send {\"key\": \"<tank>:<quantity>:<condition>\"}.");
    return actResult(config_.alarms->unshelve(*key, c.session.user, config_.clock->now()), *key);
}

namespace {

// The parsed query of both journal routes: the date as typed (echoed back in the JSON and used in
// the CSV file name), the date as a value, and the filter.
struct JournalQuery {
    std::string dateText;
    double date;
    JournalFilter filter;
};

std::optional<JournalQuery> journalQuery(const HttpRequest& r) {
    const std::string_view dateText = r.queryValue("date");
    const std::optional<double> date = consoleDate(dateText);
    const auto filter = journalFilter(r.queryValue("tank"), r.queryValue("priority"),
                                      r.queryValue("source"), r.queryValue("text"));
    // A bad date or a bad filter value gives the same 400.
    if (!date || !filter)
        return std::nullopt;
    return JournalQuery{std::string(dateText), *date, *filter};
}

} // namespace

HttpResponse ConsoleApp::journal(const Caller&, const HttpRequest& request) {
    if (!config_.alarms)
        return error(503, "The alarms are not available.");
    const auto q = journalQuery(request);
    if (!q)
        return error(400, "A date YYYY-MM-DD, and tank (digits), priority, source, text filters.");
    JournalDay day = readJournalDay(config_.alarms->folder(), q->date);
    // The rows are filtered before journalJson, so the row limit counts only the rows that match.
    const std::vector<AlarmJournalRow> rows = filterJournal(std::move(day.rows), q->filter);
    return json(200, journalJson(day, rows, q->dateText, *config_.offset));
}

HttpResponse ConsoleApp::journalCsvRoute(const Caller&, const HttpRequest& request) {
    if (!config_.alarms)
        return error(503, "The alarms are not available.");
    const auto q = journalQuery(request);
    if (!q)
        return error(400, "A date YYYY-MM-DD, and tank (digits), priority, source, text filters.");
    JournalDay day = readJournalDay(config_.alarms->folder(), q->date);
    const std::vector<AlarmJournalRow> rows = filterJournal(std::move(day.rows), q->filter);
    HttpResponse r;
    r.contentType = "text/csv; charset=utf-8";
    // The CSV gets every matching row; the journal JSON's row limit is not applied here.
    r.body = journalCsv(rows);
    r.headers.emplace_back("Content-Disposition",
                           "attachment; filename=\"alarms-" + q->dateText + ".csv\"");
    return r;
}

HttpResponse ConsoleApp::allLimits(const Caller&, const HttpRequest&) {
    if (!config_.alarms)
        return error(503, "The alarms are not available.");
    std::string out = "{\"limits\":[";
    bool first = true;
    // The tanks are written in the order that limits() yields them.
    for (const auto& [id, limits] : config_.alarms->limits()) {
        if (!first)
            out += ',';
        first = false;
        out += tankLimitsJson(id, limits);
    }
    out += "]}";
    return json(200, std::move(out));
}

HttpResponse ConsoleApp::tankLimits(const Caller&, const HttpRequest& request) {
    if (!config_.alarms)
        return error(503, "The alarms are not available.");
    const auto id = tankIdOf(segments(request.path).back());
    if (!id)
        return error(404, "A tank ID of digits, please.");
    const AlarmLimits all = config_.alarms->limits();
    const auto it = all.find(*id);
    // A tank with no limits set is answered with default TankLimits, not 404.
    return json(200, tankLimitsJson(*id, it == all.end() ? TankLimits{} : it->second));
}

HttpResponse ConsoleApp::setTankLimits(const Caller& c, const HttpRequest& request) {
    if (!config_.alarms)
        return error(503, "The alarms are not available.");
    const auto id = tankIdOf(segments(request.path).back());
    if (!id)
        return error(404, "A tank ID of digits, please.");
    // The JSON content-type check comes before parsing, as for login.
    if (!request.header("content-type").starts_with(kJson))
        return error(415, "Send the limits as JSON.");
    std::string problem;
    const std::optional<TankLimits> limits = parseTankLimits(request.body, problem);
    if (!limits)
        return error(400, problem);
    const AlarmActResult result =
        config_.alarms->setTankLimits(*id, *limits, c.session.user, config_.clock->now(), &problem);
    if (result == AlarmActResult::BadRequest)
        return error(400, problem);
    if (!problem.empty())
        return error(500, "The limits apply but could not be saved: " + problem);
    // The answer echoes the limits as parsed from the request.
    return json(200, tankLimitsJson(*id, *limits));
}

} // namespace lw
