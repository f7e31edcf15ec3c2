// The collector's alarms behind their lock, with their files, and the console's alarm routes
// as a browser and an attacker would call them: roles, CSRF, bodies that are not what they
// should be, names with markup.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "AlarmJournal.h"
#include "ConsoleAlarms.h"
#include "ConsoleApp.h"
#include "ConsolePublisher.h"
#include "DateTime.h"
#include "Files.h"
#include "RecordingLog.h"
#include "Secrets.h"
#include "ServiceAlarms.h"

using namespace lw;
using lw::test::readFile;
using lw::test::TempDir;
using Json = nlohmann::json;

namespace {

// A zero offset for the console's times, as the expected "+00:00" in Since shows.
const FixedUtcOffset kUtc(0);
const double kNow = encodeDateTime({2026, 12, 13, 10, 0, 0, 0});
// Markup as a tank name, to check it stays plain text in journal rows, JSON and CSV.
constexpr char kHostileName[] = "<img src=x onerror=1>";

// One-row table for tank 12 with the given level and the markup name.
TankTable tanks(double level) {
    TankRecord r;
    r.ID = "12";
    r.TankName = kHostileName;
    r.Level = level;
    TankTable t;
    t.appendRow(r);
    return t;
}

// Writes only Level Hi for tank 12; every other limit keeps its default.
void limitHi(const std::filesystem::path& folder, double hi) {
    AlarmLimits limits;
    limits[12].of(AlarmQuantity::Level).hi = hi;
    saveAlarmLimits(limits, folder, Formats::enUS());
}

// The tank ids that tanksUpdated is told about; a table row for any other id would not be
// considered.
const std::vector<uint32_t> kIds{12};

TEST(ServiceAlarms, TransitionsCarryTheTankNameAndReachTheJournalAndTheStateFile) {
    TempDir dir;
    lw::test::RecordingLog log;
    limitHi(dir.path(), 80);
    {
        ServiceAlarms alarms(dir.path(), Formats::enUS(), log);
        alarms.load();
        alarms.setTankNames(tanks(0));
        // 85 is over Hi 80, so exactly one transition is queued, carrying the name taken from the
        // earlier setTankNames call.
        alarms.tanksUpdated(kIds, tanks(85), kNow);
        const auto rows = alarms.takeTransitions();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].tankName, kHostileName);
        // takeTransitions empties the queue, so a second call returns nothing.
        EXPECT_TRUE(alarms.takeTransitions().empty()) << "taken once";
        alarms.tick(kNow); // the state file follows once a second
        // flush writes the buffered journal rows before the day file is read back.
        alarms.flush();
        EXPECT_EQ(readJournalDay(dir.path(), kNow).rows.size(), 1u);
        EXPECT_EQ(loadAlarmState(dir.path()).size(), 1u);
    }
    // A second instance on the same folder restores the alarm from the state file written by tick.
    ServiceAlarms restarted(dir.path(), Formats::enUS(), log);
    restarted.load();
    const auto kept = restarted.activeAlarms(kNow);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].state, AlarmState::ActiveUnacknowledged);
    // 86 is still over Hi, so the restored alarm stays as it is and no second Raised row appears.
    restarted.tanksUpdated(kIds, tanks(86), kNow + 0.001);
    EXPECT_TRUE(restarted.takeTransitions().empty()) << "not raised a second time";
}

TEST(ServiceAlarms, ActsAnswerWhatTheyDid) {
    TempDir dir;
    lw::test::RecordingLog log;
    limitHi(dir.path(), 80);
    ServiceAlarms alarms(dir.path(), Formats::enUS(), log);
    alarms.load();
    int notified = 0;
    alarms.setChangeObserver([&] { ++notified; });
    const AlarmKey hi{12, AlarmQuantity::Level, AlarmCondition::Hi};
    // Before any level arrives there is no alarm to acknowledge.
    EXPECT_EQ(alarms.acknowledge(hi, "opal", "", kNow), AlarmActResult::NoSuchAlarm);
    alarms.tanksUpdated(kIds, tanks(85), kNow);
    // A 2-hour shelve is refused here, while an 8-hour one is accepted further on.
    EXPECT_EQ(alarms.shelve(hi, 2, "opal", "why", kNow), AlarmActResult::BadRequest);
    EXPECT_EQ(alarms.acknowledge(hi, "opal", "seen", kNow), AlarmActResult::Done);
    // The second acknowledgement of the same alarm is refused as NotAllowed.
    EXPECT_EQ(alarms.acknowledge(hi, "opal", "seen", kNow), AlarmActResult::NotAllowed);
    EXPECT_EQ(alarms.shelve(hi, 8, "opal", "repair", kNow), AlarmActResult::Done);
    EXPECT_EQ(alarms.unshelve(hi, "opal", kNow), AlarmActResult::Done);
    // Three equals the three acts that returned Done. The raise from tanksUpdated and the refused
    // acts did not call the observer.
    EXPECT_EQ(notified, 3);

    // Hi 10 below Lo 20 breaks the required order, so nothing is saved and problem gets the
    // message.
    TankLimits bad;
    bad.of(AlarmQuantity::Level).hi = 10;
    bad.of(AlarmQuantity::Level).lo = 20;
    std::string problem;
    EXPECT_EQ(alarms.setTankLimits(12, bad, "root", kNow, &problem), AlarmActResult::BadRequest);
    EXPECT_EQ(problem, "Level: the limits are not in the order HiHi >= Hi > Lo >= LoLo");
    TankLimits good;
    good.of(AlarmQuantity::Level).hi = 90;
    EXPECT_EQ(alarms.setTankLimits(12, good, "root", kNow, &problem), AlarmActResult::Done);
    // The accepted limits are read back from the saved file equal to what was set.
    EXPECT_EQ(loadAlarmLimits(dir.path(), Formats::enUS()).at(12), good);
    alarms.flush();
    const auto day = readJournalDay(dir.path(), kNow).rows;
    ASSERT_FALSE(day.empty());
    EXPECT_EQ(day.back().transition, AlarmTransition::LimitsChanged);
    EXPECT_EQ(day.back().user, "root");
    // The journal row names the user and gives the change as old value -> new value.
    EXPECT_EQ(day.back().comment, "Hi 80 -> 90");
}

TEST(ServiceAlarms, ALostUnitRaisesCommunicationLossForItsTanks) {
    TempDir dir;
    lw::test::RecordingLog log;
    ServiceAlarms alarms(dir.path(), Formats::enUS(), log);
    alarms.load();
    UnitHealth unit;
    unit.address = 3;
    // The "x" entry is not a numeric tank id; only tank 12 gets a CommLoss transition, so exactly
    // one row appears.
    unit.tanks = {"12", "x"};
    const LinkEvent lost{LinkEvent::Kind::Lost, unit};
    alarms.linkEvent(lost, kNow);
    const auto rows = alarms.takeTransitions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].condition, AlarmCondition::CommLoss);
    // A CommLoss alarm ranks High, above the Medium of a Hi limit.
    EXPECT_EQ(alarms.summary(kNow).highest, AlarmPriority::High);
}

TEST(ServiceAlarms, OperatorsActWhileFramesArrive) {
    TempDir dir;
    lw::test::RecordingLog log;
    limitHi(dir.path(), 80);
    ServiceAlarms alarms(dir.path(), Formats::enUS(), log);
    alarms.load();
    int notified = 0;
    alarms.setChangeObserver([&] { ++notified; });
    const AlarmKey hi{12, AlarmQuantity::Level, AlarmCondition::Hi};
    const TankTable high = tanks(85), low = tanks(70);
    std::atomic<bool> done{false};
    // The console thread keeps acknowledging and reading while the main thread feeds frames, to
    // show ServiceAlarms tolerates calls from two threads at once.
    std::thread console([&] {
        while (!done) {
            alarms.acknowledge(hi, "opal", "seen", kNow);
            alarms.activeAlarms(kNow);
            alarms.summary(kNow);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Even steps feed 85 and raise Hi; odd steps feed 70, which is under 78, and clear it.
        // That gives 1000 raises and 1000 clears.
        alarms.tanksUpdated(kIds, i % 2 ? low : high, kNow + i / 86400.0);
        alarms.takeTransitions();
        // tick runs only every 100 steps, so the state file is written during the loop as well.
        if (i % 100 == 0)
            alarms.tick(kNow + i / 86400.0);
    }
    done = true;
    console.join();
    alarms.flush();
    const auto rows = readJournalDay(dir.path(), kNow).rows;
    // At least 1000 Raised and 1000 Cleared rows, plus however many acknowledgements the console
    // thread landed.
    EXPECT_GE(rows.size(), 2000u) << "every raise and clear, and the acknowledgements";
}

// A clock that always answers kNow, so times the console prints are fixed.
class FixedClock final : public Clock {
public:
    double now() const override { return kNow; }
};

// An in-process console with viewer, operator and admin users, and tank 12 already in Hi alarm
// before any request is made.
struct Console {
    TempDir dir{"web-alarms"};
    StaticFiles files{{"/index.html", staticFile("index.html", "<h1>tanks</h1>")}};
    LiveHub hub{{kTanksTopic, kUnitsTopic, kAlarmsTopic, kLimitsTopic}, 1 << 20};
    SessionStore sessions{1800, 100};
    LoginLimiter limiter{{.maxFailures = 3}};
    ConsoleUsersCache users{dir / "console-users"};
    lw::test::RecordingLog log;
    FixedClock clock;
    ServiceAlarms alarms{dir.path(), Formats::enUS(), log};
    std::unique_ptr<ConsoleApp> app;

    Console() {
        static const std::string hash = hashPassword("secret");
        ConsoleUsersFile(dir / "console-users")
            .write({{"vic", Role::Viewer, hash},
                    {"opal", Role::Operator, hash},
                    {"root", Role::Admin, hash}});
        limitHi(dir.path(), 80);
        alarms.load();
        alarms.setTankNames(tanks(0));
        alarms.tanksUpdated(kIds, tanks(85), kNow);
        app = std::make_unique<ConsoleApp>(
            ConsoleConfig{false, false, nullptr, &alarms, &clock, &kUtc}, files, hub, sessions,
            limiter, users, log);
    }
    // Splits any query off the path into r.query: each '&' segment is a key=value pair, and a
    // segment without '=' gets an empty value. For example, "a=1&b" gives a→"1" and b→"". No
    // percent-decoding is done.
    HttpResponse send(HttpRequest r) {
        if (const size_t q = r.path.find('?'); q != std::string::npos) {
            std::string query = r.path.substr(q + 1);
            r.path.resize(q);
            // The loop runs while at <= size, so a trailing '&' or an empty query still yields one
            // pair with an empty key.
            for (size_t at = 0; at <= query.size();) {
                const size_t end = std::min(query.find('&', at), query.size());
                const std::string pair = query.substr(at, end - at);
                const size_t eq = pair.find('=');
                r.query[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
                at = end + 1;
            }
        }
        r.clientAddress = "127.0.0.1";
        // This host matches the origin header that act sends.
        r.headers.emplace("host", "plant:8080");
        return app->handle(r, 0);
    }
    // Logs in and returns the 64 characters after the first '=' in Set-Cookie with the csrf field
    // of the reply body.
    std::pair<std::string, std::string> session(const std::string& user) {
        HttpRequest r{.method = "POST", .path = "/api/login"};
        r.headers = {{"content-type", "application/json"}};
        r.body = Json{{"user", user}, {"password", "secret"}}.dump();
        const HttpResponse ok = send(r);
        EXPECT_EQ(ok.status, 200) << ok.body;
        std::string cookie;
        for (const auto& [name, value] : ok.headers)
            if (name == "Set-Cookie")
                cookie = value.substr(value.find('=') + 1, 64);
        return {cookie, Json::parse(ok.body)["csrf"]};
    }
    HttpResponse act(const std::string& method, const std::string& path,
                     const std::pair<std::string, std::string>& who, const std::string& body,
                     const std::string& contentType = "application/json") {
        // The token header is added only when the pair's second member is non-empty, so {cookie,
        // ""} sends no token.
        HttpRequest r{.method = method, .path = path, .sessionCookie = who.first};
        if (!who.second.empty())
            r.headers.emplace(std::string(kCsrfHeader), who.second);
        r.headers.emplace("content-type", contentType);
        r.headers.emplace("origin", "http://plant:8080");
        r.body = body;
        return send(r);
    }
    HttpResponse get(const std::string& path, const std::string& cookie) {
        return send({.method = "GET", .path = path, .sessionCookie = cookie});
    }
};

TEST(ConsoleAlarmRoutes, TheListShowsNamesAsTextAndNeedsASession) {
    Console c;
    EXPECT_EQ(c.get("/api/alarms", "").status, 401);
    const auto viewer = c.session("vic");
    const HttpResponse r = c.get("/api/alarms", viewer.first);
    ASSERT_EQ(r.status, 200);
    const Json j = Json::parse(r.body);
    EXPECT_EQ(j["summary"]["Unacknowledged"], 1);
    EXPECT_EQ(j["summary"]["Highest"], "Medium");
    ASSERT_EQ(j["alarms"].size(), 1u);
    EXPECT_EQ(j["alarms"][0]["TankName"], kHostileName);
    EXPECT_EQ(j["alarms"][0]["Key"], "12:Level:Hi");
    // Since carries milliseconds and the zero offset from kUtc.
    EXPECT_EQ(j["alarms"][0]["Since"], "2026-12-13T10:00:00.000+00:00");
}

TEST(ConsoleAlarmRoutes, ActsNeedTheRoleTheTokenAndABodyOfJson) {
    Console c;
    const auto viewer = c.session("vic");
    const auto op = c.session("opal");
    const auto admin = c.session("root");
    const std::string ack = R"({"key":"12:Level:Hi","comment":"seen"})";
    EXPECT_EQ(c.act("POST", "/api/alarms/ack", viewer, ack).status, 403);
    // No token, and then a token from another session, are both refused with 403.
    EXPECT_EQ(c.act("POST", "/api/alarms/ack", {op.first, ""}, ack).status, 403);
    EXPECT_EQ(c.act("POST", "/api/alarms/ack", {op.first, viewer.second}, ack).status, 403);
    EXPECT_EQ(c.act("POST", "/api/alarms/ack", op, ack, "text/plain").status, 415);
    // A body of "[]" or truncated JSON is expected to give 415; a non-string key, a non-string
    // comment, a key with markup and an empty object give 400.
    for (const char* body : {"[]", "{}", R"({"key":12})", R"({"key":"12:Level:Hi","comment":5})",
                             R"({"key":"12:Level:<b>"})", "{\"key\":"})
        EXPECT_EQ(c.act("POST", "/api/alarms/ack", op, body).status,
                  std::string(body) == "[]" || std::string(body) == "{\"key\":" ? 415 : 400)
            << body;
    // GET on an action route answers 405.
    EXPECT_EQ(c.act("GET", "/api/alarms/ack", op, ack).status, 405);
    const HttpResponse done = c.act("POST", "/api/alarms/ack", op, ack);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(Json::parse(done.body)["AckUser"], "opal");
    EXPECT_EQ(c.act("POST", "/api/alarms/ack", op, ack).status, 409);

    // Limits: the admin's; a bad edit changes nothing.
    const std::string limits = R"({"Capacity":500,"Level":{"Hi":90,"Deadband":1}})";
    EXPECT_EQ(c.act("PUT", "/api/limits/12", op, limits).status, 403);
    // Each bad edit is expected to fail: a string value, an unknown quantity and Hi below Lo give
    // 400, while an id with a letter or a too-long id gives 404.
    EXPECT_EQ(c.act("PUT", "/api/limits/12", admin, R"({"Level":{"Hi":"90"}})").status, 400);
    EXPECT_EQ(c.act("PUT", "/api/limits/12", admin, R"({"Pressure":{"Hi":9}})").status, 400);
    EXPECT_EQ(c.act("PUT", "/api/limits/12", admin, R"({"Level":{"Hi":9,"Lo":10}})").status, 400);
    EXPECT_EQ(c.act("PUT", "/api/limits/x1", admin, limits).status, 404);
    EXPECT_EQ(c.act("PUT", "/api/limits/99999999999", admin, limits).status, 404);
    const HttpResponse set = c.act("PUT", "/api/limits/12", admin, limits);
    ASSERT_EQ(set.status, 200) << set.body;
    const Json got = Json::parse(c.get("/api/limits/12", viewer.first).body);
    EXPECT_EQ(got["Capacity"], 500);
    EXPECT_EQ(got["Level"]["Hi"], 90);
    EXPECT_EQ(Json::parse(c.get("/api/limits", viewer.first).body)["limits"].size(), 1u);
    c.alarms.flush();
    const auto rows = readJournalDay(c.dir.path(), kNow).rows;
    // Row 0 is the raise, row 1 the operator's acknowledgement, and the last row the admin's limit
    // change.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1].user, "opal");
    EXPECT_EQ(rows[1].comment, "seen");
    EXPECT_EQ(rows.back().user, "root");
}

TEST(ConsoleAlarmRoutes, TheJournalIsFilteredAndItsCsvDefusesFormulas) {
    Console c;
    const auto op = c.session("opal");
    // A comment that starts with '=', which the CSV must not hand to a spreadsheet as a formula.
    ASSERT_EQ(c.act("POST", "/api/alarms/ack", op,
                    R"({"key":"12:Level:Hi","comment":"=cmd|' /C calc'!A0"})")
                  .status,
              200);
    c.alarms.flush();
    const HttpResponse all = c.get("/api/alarms/journal?date=2026-12-13", op.first);
    ASSERT_EQ(all.status, 200);
    // Two rows: the raise and the acknowledgement.
    EXPECT_EQ(Json::parse(all.body)["rows"].size(), 2u);
    EXPECT_EQ(
        Json::parse(c.get("/api/alarms/journal?date=2026-12-13&text=CALC", op.first).body)["rows"]
            .size(),
        1u);
    EXPECT_EQ(
        Json::parse(c.get("/api/alarms/journal?date=2026-12-13&tank=13", op.first).body)["rows"]
            .size(),
        0u);
    // An unknown priority and a date in another format are both rejected with 400.
    EXPECT_EQ(c.get("/api/alarms/journal?date=2026-12-13&priority=Urgent", op.first).status, 400);
    EXPECT_EQ(c.get("/api/alarms/journal?date=13.12.2026", op.first).status, 400);
    const HttpResponse csv = c.get("/api/alarms/journal.csv?date=2026-12-13", op.first);
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    // The CSV cell gains a leading apostrophe, so the comment is read as text.
    EXPECT_NE(csv.body.find(",'=cmd|' /C calc'!A0\r\n"), std::string::npos) << csv.body;
    EXPECT_NE(csv.body.find(std::string(",") + kHostileName + ","), std::string::npos);
}

TEST(AlarmConsolePublisher, OnlyWhatChangedGoesToTheHub) {
    TempDir dir;
    lw::test::RecordingLog log;
    limitHi(dir.path(), 80);
    ServiceAlarms alarms(dir.path(), Formats::enUS(), log);
    alarms.load();
    LiveHub hub({kAlarmsTopic, kLimitsTopic}, 1 << 20);
    AlarmConsolePublisher publisher(hub, kUtc);
    publisher.publish(alarms, kNow);
    // With no alarm yet, the first publish changes only the limits topic, so the hub version
    // becomes 1.
    const uint64_t limitsOnly = hub.version();
    EXPECT_EQ(limitsOnly, 1u);
    publisher.publish(alarms, kNow);
    // A publish with no change leaves the version where it was.
    EXPECT_EQ(hub.version(), limitsOnly) << "nothing changed";
    alarms.tanksUpdated(kIds, tanks(85), kNow);
    publisher.publish(alarms, kNow);
    EXPECT_NE(hub.topicJson(kAlarmsTopic).find("12:Level:Hi"), std::string::npos);
    // 70 clears the alarm; once it is also acknowledged it drops out of the published list.
    alarms.tanksUpdated(kIds, tanks(70), kNow);
    alarms.acknowledge({12, AlarmQuantity::Level, AlarmCondition::Hi}, "opal", "", kNow);
    publisher.publish(alarms, kNow);
    EXPECT_EQ(hub.topicJson(kAlarmsTopic).find("12:Level:Hi"), std::string::npos);
}

} // namespace
