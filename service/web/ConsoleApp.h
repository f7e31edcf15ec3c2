#pragma once
// The console's rules for every request: which pages and API routes there are, who may use
// them (a session from a login, or the anonymous viewer where allowed), CSRF on every request
// that changes state, the login with its limit per client address, and the JSON answers. Pure
// but for the files it reads (the users file, the history files); the HTTP library's adapter
// only carries requests and answers.
//
// Order of the checks for the API: a session (else 401); for a method other than GET and HEAD,
// the page's origin and its CSRF token (else 403) and a role that may change state (operator
// or above, unless the route says otherwise; else 403); then the route (404, 405).

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Clock.h"
#include "ConsoleRoles.h"
#include "ConsoleUsers.h"
#include "HistoryFolder.h"
#include "HttpTypes.h"
#include "LiveHub.h"
#include "LogSink.h"
#include "LoginLimiter.h"
#include "ServiceAlarms.h"
#include "Sessions.h"
#include "StaticFiles.h"

namespace lw {

inline constexpr std::string_view kSessionCookie = "lw_session";
inline constexpr std::string_view kCsrfHeader = "x-csrf-token";
inline constexpr std::string_view kLoginPage = "/login.html";

struct ConsoleConfig {
    bool https = false;
    bool anonymousViewer = false;
    const HistoryFolder* history = nullptr; // the program folder's history files
    // The collector's alarms, the clock their acts are stamped with and the local time's offset
    // for the answers; the alarm routes answer 503 without them.
    ServiceAlarms* alarms = nullptr;
    const Clock* clock = nullptr;
    const UtcOffset* offset = nullptr;
};

// The headers every answer carries: a content security policy without inline script or
// framing, no sniffing, no referrer; API answers are not cached; HTTPS adds HSTS.
std::vector<std::pair<std::string, std::string>> securityHeaders(bool https, bool api);

class ConsoleApp {
public:
    // `log`: logins and logouts at level 1, an address refused for its failed logins at level 0;
    // called from the server's threads.
    ConsoleApp(ConsoleConfig config, const StaticFiles& files, LiveHub& hub, SessionStore& sessions,
               LoginLimiter& limiter, ConsoleUsersCache& users, LogSink& log);

    // `now`: seconds of a monotonic clock, for sessions and the login limit.
    HttpResponse handle(const HttpRequest& request, double now);

private:
    struct Caller {
        Session session;
        bool anonymous = false;
    };
    struct Route;

    HttpResponse page(const HttpRequest& request, double now);
    HttpResponse api(const HttpRequest& request, double now);
    HttpResponse login(const HttpRequest& request, double now);
    std::optional<Caller> caller(const HttpRequest& request, double now);
    std::optional<Session> session(const HttpRequest& request, double now);

    HttpResponse sessionInfo(const Caller& caller, const HttpRequest&);
    HttpResponse logout(const Caller& caller, const HttpRequest&);
    HttpResponse tanks(const Caller&, const HttpRequest&);
    HttpResponse tank(const Caller&, const HttpRequest&);
    HttpResponse day(const Caller&, const HttpRequest&);
    HttpResponse month(const Caller&, const HttpRequest&);
    HttpResponse exportCsv(const Caller&, const HttpRequest&);
    HttpResponse units(const Caller&, const HttpRequest&);
    HttpResponse events(const Caller&, const HttpRequest&);
    HttpResponse alarms(const Caller&, const HttpRequest&);
    HttpResponse acknowledge(const Caller&, const HttpRequest&);
    HttpResponse shelve(const Caller&, const HttpRequest&);
    HttpResponse unshelve(const Caller&, const HttpRequest&);
    HttpResponse journal(const Caller&, const HttpRequest&);
    HttpResponse journalCsvRoute(const Caller&, const HttpRequest&);
    HttpResponse allLimits(const Caller&, const HttpRequest&);
    HttpResponse tankLimits(const Caller&, const HttpRequest&);
    HttpResponse setTankLimits(const Caller&, const HttpRequest&);
    // The answer to an act on an alarm, with the alarm as it stands after it.
    HttpResponse actResult(AlarmActResult result, const AlarmKey& key);

    static std::span<const Route> routes();

    ConsoleConfig config_;
    const StaticFiles& files_;
    LiveHub& hub_;
    SessionStore& sessions_;
    LoginLimiter& limiter_;
    ConsoleUsersCache& users_;
    LogSink& log_;
};

} // namespace lw
