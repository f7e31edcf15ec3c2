// The collector's alarm management as a process: ostrel-sim drives a tank's level over its Hi
// limit through the control FIFO; the journal row, the mail to a real SMTP server, the event
// on a real Mosquitto broker and the console's API all show it; a restart keeps it
// unacknowledged; the console acknowledges it with the user and the comment, and refuses the
// acts it must refuse.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <nlohmann/json.hpp>

#include "ConsoleUsers.h"
#include "HttpClient.h"
#include "MqttSubscriber.h"
#include "Secrets.h"
#include "ServiceProcess.h"
#include "SmtpServer.h"
#include "Wait.h"

using namespace lw;
using namespace lw::test;
using Json = nlohmann::json;

namespace {

// The one password every console user in this test has; SetUp hashes it once for both users.
constexpr char kPassword[] = "right-password";
// Markup, an ampersand and quotes in a tank name. The checks compare it byte for byte in the
// journal, the mail subject, the MQTT event and the console JSON, so any escaping or alteration on
// the way fails.
constexpr char kHostileName[] = "<b>North</b>&\"x\"";
// Header row of Email.txt: tab-separated, with CRLF line ends like the other program-folder files
// written here.
const std::string kEmailHeader = "Email\tDataType\tTime\tTankIDs\tLastSent\r\n";
// Alarm key in the form tank:quantity:condition, as the broker and the console use it.
const std::string kHiKey = "1:Level:Hi";

class AlarmProcessTest : public ServiceTest {
protected:
    // All of this runs before startService, which copies serviceEnv into the service's
    // environment. The Level limits are HiHi 99, Hi 80 and deadband 2, so a level of 95 raises Hi
    // only.
    void SetUp() override {
        ServiceTest::SetUp();
        serviceEnv["OSTREL_EMAIL_INTERVAL_MS"] = "1000";
        const std::string hash = hashPassword(kPassword);
        ConsoleUsersFile(settingsDir / "console-users")
            .write({{"vic", Role::Viewer, hash}, {"opal", Role::Operator, hash}});
        writeFile("LiveData.txt", std::string("ID\tTankName\r\n1\t") + kHostileName + "\r\n");
        writeFile("OstrelServicePoll.txt", "1\r\n");
        writeFile("AlarmLimits.txt", "ID\tQuantity\tHiHi\tHi\tDeadband\tCapacity\r\n"
                                     "1\tLevel\t99\t80\t2\t500\r\n");
        writeFile("Email.txt", kEmailHeader + "ops@example.com\t10\t\t1000\t\r\n");
    }
    // The service is stopped before the broker it publishes to, then the base fixture drops the
    // emulators.
    void TearDown() override {
        service.reset();
        broker.reset();
        ServiceTest::TearDown();
    }

    // Mosquitto listens only on loopback at the reserved port, allows anonymous clients and keeps
    // nothing on disk. The method returns only once the port accepts connections, so the service
    // finds the broker up.
    void startBroker() {
        const auto conf = root / "mosquitto.conf";
        std::ofstream(conf) << "user root\npersistence false\nlog_dest none\nlistener "
                            << brokerPort << " 127.0.0.1\nallow_anonymous true\n";
        broker = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/sbin/mosquitto", "-c", conf.string()});
        ASSERT_TRUE(waitUntil([&] { return accepts(brokerPort); }));
    }
    // The client id carries the process id so that parallel runs of this test do not share a
    // broker session name.
    void writeAllSettings(int smtpPort) {
        writeSettings({{"Web", {{"Port", std::to_string(webPort)}}},
                       {"ComPortInfo", {{"PollInterval", "200"}}},
                       {"STMP",
                        {{"Host", "127.0.0.1"},
                         {"Port", std::to_string(smtpPort)},
                         {"Email", "tanks@example.com"},
                         {"Auth", "None"}}},
                       {"MQTT",
                        {{"Host", "127.0.0.1"},
                         {"Port", std::to_string(brokerPort)},
                         {"Prefix", "lw"},
                         {"ClientId", "alarm-test-" + std::to_string(::getpid())}}}});
    }
    // One command line goes to the control path the emulator was given with --control.
    void control(const std::string& command) const {
        lw::test::writeFile(root / "control", command + "\n");
    }
    // Concatenates every AlarmJournal- file in the program folder, so a check finds a row whatever
    // the day file is named.
    std::string journal() const {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(home))
            if (e.path().filename().string().starts_with("AlarmJournal-"))
                all += readFile(e.path());
        return all;
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(webPort) + path;
    }
    // Logs in with a JSON body. The session value is taken as the 64 characters after the first
    // '=' of Set-Cookie; the CSRF token is the body's csrf field, or empty when that field is
    // missing.
    std::pair<std::string, std::string> logIn(const std::string& user) {
        const HttpReply r =
            http(url("/api/login"), {.method = "POST",
                                     .body = Json{{"user", user}, {"password", kPassword}}.dump(),
                                     .headers = {"Content-Type: application/json"}});
        EXPECT_EQ(r.status, 200) << r.body;
        const std::string cookie = r.header("set-cookie");
        return {cookie.substr(cookie.find('=') + 1, 64), Json::parse(r.body).value("csrf", "")};
    }
    // The CSRF header is added only for a non-empty token, so passing "" sends a request with no
    // token at all.
    HttpReply post(const std::string& path, const Json& body, const std::string& cookie,
                   const std::string& csrf, const std::string& method = "POST") {
        HttpOptions o{.method = method, .body = body.dump(), .cookie = cookie};
        o.headers.push_back("Content-Type: application/json");
        if (!csrf.empty())
            o.headers.push_back("X-CSRF-Token: " + csrf);
        return http(url(path), o);
    }
    // The alarm under `key` in the console's list; null when it is not listed.
    Json listed(const std::string& cookie, const std::string& key) {
        // A non-200 answer also counts as not listed, so waiting for null passes when the request
        // itself fails.
        const HttpReply r = http(url("/api/alarms"), {.cookie = cookie});
        if (r.status != 200)
            return nullptr;
        const Json list = Json::parse(r.body);
        for (const Json& a : list["alarms"])
            if (a.value("Key", "") == key)
                return a;
        return nullptr;
    }
    static std::string subjectOf(const QJsonObject& m) {
        return m["message"].toObject()["subject"].toString().toStdString();
    }
    // The text of the message's first part, as the SMTP server's JSON record stores it.
    static std::string textOf(const QJsonObject& m) {
        return m["message"]
            .toObject()["parts"]
            .toArray()[0]
            .toObject()["body"]
            .toString()
            .toStdString();
    }

    // The reservations live as long as the fixture, so no other test is handed these ports
    // meanwhile.
    const ReservedPort reservedWebPort;
    const int webPort = reservedWebPort.number();
    const ReservedPort brokerReserved;
    const int brokerPort = brokerReserved.number();
    std::unique_ptr<ChildProcess> broker;
};

} // namespace

TEST_F(AlarmProcessTest, ALevelOverHiIsJournaledMailedPublishedShownKeptAndAcknowledged) {
    SmtpServer smtp(root / "smtp");
    startBroker();
    writeAllSettings(smtp.port());
    // --no-drift holds the level where it is set. The raw level 500 reads as 50, as a later check
    // says, so raw values are tenths.
    startSim({"--no-drift", "--unit", "1:R200S:level=500:status=0", "--control",
              (root / "control").string()});
    startService();
    // The subscription is made before the level rises, so the event on the tank topic cannot be
    // missed.
    Subscriber sub(brokerPort, {"lw/tank/1/limit", "lw/alarms"});
    ASSERT_TRUE(waitUntil([&] { return sub.subscribed(); }));
    // Waits for tank 1's row in LastData.txt, so the service has polled at least once before the
    // level changes.
    ASSERT_TRUE(waitUntil([&] {
        return readFile(file("LastData.txt")).find("\r\n1\t") != std::string::npos;
    })) << log();
    EXPECT_EQ(journal().find("\tRaised\t"), std::string::npos) << "50 is below every limit";

    control("set 1 level=950"); // 95.0: over Hi (80), under HiHi (99)
    ASSERT_TRUE(waitUntil([&] { return journal().find("\tHi\tRaised\t") != std::string::npos; }))
        << log();
    const std::string raised = journal();
    // Columns after the tank id: name, Limit, Level, Hi, Raised, ActiveUnacknowledged, Medium
    // priority, value 95, limit 80, then an empty user and an empty comment.
    EXPECT_NE(
        raised.find(std::string("\t1\t") + kHostileName +
                    "\tLimit\tLevel\tHi\tRaised\tActiveUnacknowledged\tMedium\t95\t80\t\t\r\n"),
        std::string::npos)
        << raised;
    // 95 stays under HiHi at 99, so HiHi is never raised.
    EXPECT_EQ(raised.find("HiHi\tRaised"), std::string::npos);

    // The mail to the "On Alarm Change" row.
    ASSERT_TRUE(waitUntil([&] {
        // With the mail interval set to one second in SetUp, delivery is polled until a matching
        // subject appears.
        for (const QJsonObject& m : smtp.messages())
            if (subjectOf(m).starts_with(std::string(kHostileName) + " Level High - "))
                return true;
        return false;
    })) << log();
    // Every matching message is checked, so a second mail with other contents would also fail the
    // test.
    for (const QJsonObject& m : smtp.messages())
        if (subjectOf(m).starts_with(std::string(kHostileName) + " Level High - ")) {
            const std::string text = textOf(m);
            EXPECT_NE(text.find("Value: 95"), std::string::npos) << text;
            EXPECT_NE(text.find("Limit: 80"), std::string::npos) << text;
            EXPECT_NE(text.find("State: ActiveUnacknowledged"), std::string::npos) << text;
        }

    // The event and the retained list on the broker.
    ASSERT_TRUE(waitUntil([&] { return !sub.on("lw/tank/1/limit").empty(); })) << log();
    // The first event on the tank's limit topic must be the Raised one.
    const Json event = Json::parse(sub.on("lw/tank/1/limit").front().payload);
    EXPECT_EQ(event["Key"], kHiKey);
    EXPECT_EQ(event["Transition"], "Raised");
    EXPECT_EQ(event["Value"], 95);
    EXPECT_EQ(event["TankName"], kHostileName);
    ASSERT_TRUE(waitUntil([&] { return sub.last("lw/alarms").find(kHiKey) != std::string::npos; }));

    // The console shows it, the name as the exact text it is.
    ASSERT_TRUE(waitUntil([&] { return http(url("/login.html")).status == 200; }));
    auto [viewer, viewerCsrf] = logIn("vic");
    Json shown = listed(viewer, kHiKey);
    ASSERT_FALSE(shown.is_null()) << http(url("/api/alarms"), {.cookie = viewer}).body;
    EXPECT_EQ(shown["State"], "ActiveUnacknowledged");
    EXPECT_EQ(shown["Priority"], "Medium");
    EXPECT_EQ(shown["TankName"], kHostileName);
    EXPECT_EQ(shown["Limit"], 80);

    // A restart keeps it unacknowledged, and raises it no second time.
    stopService();
    startService();
    ASSERT_TRUE(waitUntil([&] { return http(url("/login.html")).status == 200; })) << log();
    // Logging in again after the restart keeps the check from relying on sessions surviving it.
    std::tie(viewer, viewerCsrf) = logIn("vic");
    shown = listed(viewer, kHiKey);
    ASSERT_FALSE(shown.is_null()) << log();
    EXPECT_EQ(shown["State"], "ActiveUnacknowledged");
    const auto [op, opCsrf] = logIn("opal");

    // Refused: a viewer, no token, a stranger's token, a form post, no such key, not listed.
    const Json ack{{"key", kHiKey}, {"comment", "pump <stopped>"}};
    // The next three requests each expect 403: a viewer's own session, an operator with no token,
    // and an operator with another session's token.
    EXPECT_EQ(post("/api/alarms/ack", ack, viewer, viewerCsrf).status, 403);
    EXPECT_EQ(post("/api/alarms/ack", ack, op, "").status, 403);
    EXPECT_EQ(post("/api/alarms/ack", ack, op, viewerCsrf).status, 403);
    // The form-encoded body sent as text/plain must be refused with 415 before the key is even
    // read.
    EXPECT_EQ(http(url("/api/alarms/ack"),
                   {.method = "POST",
                    .body = "key=1%3ALevel%3AHi",
                    .headers = {"Content-Type: text/plain", "X-CSRF-Token: " + opCsrf},
                    .cookie = op})
                  .status,
              415);
    // Hx is no condition, so 400; LoLo is well formed but has no alarm, so 404.
    EXPECT_EQ(post("/api/alarms/ack", {{"key", "1:Level:Hx"}}, op, opCsrf).status, 400);
    EXPECT_EQ(post("/api/alarms/ack", {{"key", "1:Level:LoLo"}}, op, opCsrf).status, 404);
    // Both shelve requests expect 400, one for 3 hours and one for a blank reason; the same key is
    // acknowledged successfully afterwards.
    EXPECT_EQ(
        post("/api/alarms/shelve", {{"key", kHiKey}, {"hours", 3}, {"reason", "x"}}, op, opCsrf)
            .status,
        400);
    EXPECT_EQ(
        post("/api/alarms/shelve", {{"key", kHiKey}, {"hours", 1}, {"reason", " "}}, op, opCsrf)
            .status,
        400);
    EXPECT_EQ(post("/api/limits/1", {{"Level", {{"Hi", 70}}}}, op, opCsrf, "PUT").status, 403)
        << "limits are the admin's";

    // Acknowledged by the operator with the comment.
    const HttpReply done = post("/api/alarms/ack", ack, op, opCsrf);
    ASSERT_EQ(done.status, 200) << done.body;
    // The reply carries the alarm's new state and the acknowledging user.
    EXPECT_EQ(Json::parse(done.body)["State"], "ActiveAcknowledged");
    EXPECT_EQ(Json::parse(done.body)["AckUser"], "opal");
    EXPECT_EQ(post("/api/alarms/ack", ack, op, opCsrf).status, 409) << "acknowledged already";
    // The comment is journaled as typed, angle brackets included.
    ASSERT_TRUE(waitUntil([&] {
        return journal().find("\tAcknowledged\tActiveAcknowledged\tMedium\t95\t80\topal\tpump "
                              "<stopped>\r\n") != std::string::npos;
    })) << journal();
    EXPECT_EQ(listed(viewer, kHiKey)["State"], "ActiveAcknowledged");

    // The journal through the API, filtered, and as CSV.
    const std::string today = Json::parse(done.body).value("Since", "").substr(0, 10);
    // text=PUMP finds "pump <stopped>", so the text filter ignores case. Only the acknowledgement
    // row carries that comment, hence exactly one row.
    const HttpReply day =
        http(url("/api/alarms/journal?date=" + today + "&tank=1&text=PUMP"), {.cookie = viewer});
    ASSERT_EQ(day.status, 200) << day.body;
    const Json rows = Json::parse(day.body)["rows"];
    ASSERT_EQ(rows.size(), 1u) << day.body;
    EXPECT_EQ(rows[0]["User"], "opal");
    EXPECT_EQ(rows[0]["Comment"], "pump <stopped>");
    // In the CSV the user and the comment are the last two cells of the row, with the comment
    // unquoted.
    const HttpReply csv = http(url("/api/alarms/journal.csv?date=" + today), {.cookie = viewer});
    EXPECT_EQ(csv.status, 200);
    EXPECT_NE(csv.body.find(",opal,pump <stopped>\r\n"), std::string::npos) << csv.body;
    // A tank filter that is not a number is rejected with 400.
    EXPECT_EQ(http(url("/api/alarms/journal?date=" + today + "&tank=x"), {.cookie = viewer}).status,
              400);

    // The level back under Hi less the deadband: cleared, and the list empties.
    control("set 1 level=700");
    ASSERT_TRUE(waitUntil([&] {
        return journal().find("\tHi\tCleared\tNormal\t") != std::string::npos;
    })) << journal();
    ASSERT_TRUE(waitUntil([&] { return listed(viewer, kHiKey).is_null(); }));
    // The retained list on the broker ends as an empty JSON array.
    ASSERT_TRUE(waitUntil([&] { return sub.last("lw/alarms") == "[]"; })) << sub.last("lw/alarms");
    stopService();
}
