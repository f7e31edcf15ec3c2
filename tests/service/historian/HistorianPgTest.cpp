// The historian's thread against a real PostgreSQL 15 server, started once for this binary:
// rows arrive once however often they are sent, the server stopped for a while loses nothing, a
// bad password or a missing database is logged and spooled, the spool's bound drops the oldest
// and says so; and the connection parameters libpq is given.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "Files.h"
#include "Historian.h"
#include "PgTestSupport.h"
#include "SharedLog.h"
#include "Sockets.h"
#include "Spool.h"
#include "SystemClock.h"
#include "Wait.h"

using namespace lw;
using namespace lw::test;

namespace {

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PgEnvironment);

class HistorianPgTest : public ::testing::Test {
protected:
    void SetUp() override { cluster->createDatabase(db); }

    std::unique_ptr<Historian> start(const std::string& conninfo, uint64_t spoolMax = 64 << 20,
                                     const std::string& password = kPgPassword) {
        return std::make_unique<Historian>(
            HistorianConfig{pgConnectParams(conninfo, password), "site-a", spoolFolder, spoolMax},
            log, clock);
    }
    int rows(const std::string& where = "true") const {
        return queryInt("SELECT count(*) FROM readings WHERE " + where, db);
    }
    static bool drained(const Historian& h) {
        const HistorianStatus s = h.status();
        return s.connected && s.backlog == 0 && s.lastCommit;
    }

    const std::string db = databaseName("h_");
    TempDir root{"historian"};
    std::filesystem::path spoolFolder = root / kSpoolFolder;
    SharedLog log;
    SystemClock clock;
};

} // namespace

// A server of another machine is checked with TLS unless the string says otherwise; the
// password setting fills in only where the string has none.
TEST(PgConnectParams, TlsForOtherMachinesAndThePasswordWhereNoneIsGiven) {
    const auto value = [](const PgParams& params, const std::string& keyword) {
        for (const auto& [k, v] : params)
            if (k == keyword)
                return v;
        return std::string("(none)");
    };
    const struct {
        std::string conninfo;
        std::string sslmode;
        std::string password;
    } cases[]{
        {"host=db.example dbname=levels", "verify-full", "setting"},
        {"host=db.example sslmode=require", "require", "setting"},
        {"postgresql://ann:own@db.example/levels", "verify-full", "own"},
        {"postgresql://db.example/levels?sslmode=disable", "disable", "setting"},
        {"host=127.0.0.1 port=5433", "(none)", "setting"},
        {"host=/var/run/postgresql dbname=levels", "(none)", "setting"},
        {"dbname=levels password=own", "(none)", "own"},
    };
    for (const auto& c : cases) {
        const PgParams params = pgConnectParams(c.conninfo, "setting");
        EXPECT_EQ(value(params, "sslmode"), c.sslmode) << c.conninfo;
        EXPECT_EQ(value(params, "password"), c.password) << c.conninfo;
        EXPECT_EQ(value(params, "connect_timeout"), "10") << c.conninfo;
    }
    EXPECT_THROW(pgConnectParams("host='unclosed", ""), PgError);
}

TEST_F(HistorianPgTest, RowsAreStoredOnceHoweverOftenTheyAreSent) {
    auto h = start(cluster->conninfo(db));
    AlarmJournalRow raised;
    raised.time = kBase;
    raised.tankId = 12;
    raised.quantity = AlarmQuantity::Level;
    raised.condition = AlarmCondition::Hi;
    raised.state = AlarmState::ActiveUnacknowledged;
    raised.value = 812.5;
    raised.limit = 800;
    h->add(readings(0, 100));
    h->add({tankRecord({12, "Diesel", 3, 19, kBase + 0.01}, kUtc), alarmEventRecord(raised, kUtc)});
    ASSERT_TRUE(waitUntil([&] { return drained(*h); })) << log.all();
    // Again, with an older sighting of the tank under another name: the newer one stays.
    h->add(readings(50, 150));
    h->add({tankRecord({12, "Old name", 2, 3, kBase}, kUtc), alarmEventRecord(raised, kUtc)});
    ASSERT_TRUE(waitUntil([&] { return drained(*h) && rows() == 150; })) << log.all();
    EXPECT_EQ(cluster->psql("SELECT site, tank, name, unit, display_type FROM tanks", db),
              "site-a|12|Diesel|3|19\n");
    EXPECT_EQ(cluster->psql("SELECT site, tank, quantity, condition, transition, state, value, "
                            "limit_value FROM alarm_events",
                            db),
              "site-a|12|Level|Hi|Raised|ActiveUnacknowledged|812.5|800\n");
    EXPECT_EQ(cluster->psql("SELECT max(version) FROM historian_schema", db), "2\n");
    EXPECT_EQ(cluster->psql("SELECT site, tank, to_char(time AT TIME ZONE 'UTC', "
                            "'YYYY-MM-DD HH24:MI:SS.MS'), status, level, volume, level_below "
                            "FROM readings ORDER BY time LIMIT 1 OFFSET 1",
                            db),
              "site-a|12|2026-12-09 08:00:01.000|0|1|10|\n");
    EXPECT_EQ(log.count("connected to " + db), 1) << log.all();
}

// A database that an older collector made gets the tables it lacks and keeps its rows.
TEST_F(HistorianPgTest, AnOlderSchemaIsMigrated) {
    cluster->psql("CREATE TABLE historian_schema (version integer NOT NULL); "
                  "INSERT INTO historian_schema VALUES (1); " +
                      schemaMigrations()[0].sql +
                      "INSERT INTO readings (site, tank, time) VALUES ('old', 1, now())",
                  db);
    auto h = start(cluster->conninfo(db));
    h->add(readings(0, 10));
    ASSERT_TRUE(waitUntil([&] { return drained(*h); })) << log.all();
    EXPECT_EQ(rows(), 11);
    EXPECT_EQ(cluster->psql("SELECT version FROM historian_schema ORDER BY version", db), "1\n2\n");
    EXPECT_EQ(queryInt("SELECT count(*) FROM alarm_events", db), 0);
}

TEST_F(HistorianPgTest, TheServerStoppedForAWhileLosesNothing) {
    auto h = start(cluster->conninfo(db));
    h->add(readings(0, 50));
    ASSERT_TRUE(waitUntil([&] { return drained(*h); })) << log.all();
    cluster->stop();
    for (int n = 50; n < 250; n += 20) {
        h->add(readings(n, n + 20));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(waitUntil([&] { return h->status().backlog == 200; })) << log.all();
    EXPECT_FALSE(h->status().connected);
    EXPECT_TRUE(std::filesystem::exists(spoolFolder));
    cluster->start();
    ASSERT_TRUE(waitUntil([&] { return drained(*h); }, 30000)) << log.all();
    EXPECT_EQ(rows(), 250);
    EXPECT_EQ(queryInt("SELECT count(DISTINCT level) FROM readings", db), 250);
    EXPECT_FALSE(std::filesystem::exists(spoolFolder)) << "the spool is removed once committed";
    EXPECT_EQ(log.count("0 Historian: database lost, rows go to the spool"), 1) << log.all();
    EXPECT_EQ(log.count("0 Historian: database " + db), 1) << log.all(); // "... reached again"
}

TEST_F(HistorianPgTest, ABadPasswordOrAMissingDatabaseIsLoggedAndSpooled) {
    const struct {
        const char* name;
        std::string conninfo;
        std::string password;
        std::string says;
    } cases[]{
        {"bad password", cluster->conninfo(db), "wrong", "password authentication failed"},
        {"missing database", cluster->conninfo(db + "_missing"), kPgPassword, "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto h = start(c.conninfo, 64 << 20, c.password);
            h->add(readings(0, 30));
            ASSERT_TRUE(waitUntil([&] { return log.count(c.says) > 0; })) << log.all();
            EXPECT_FALSE(h->status().connected);
            EXPECT_TRUE(waitUntil([&] { return h->status().backlog == 30; }));
        }
        EXPECT_EQ(log.count("0 Historian: database not reached, rows go to the spool"), 1)
            << log.all();
        // Mended: the spooled rows arrive.
        auto h = start(cluster->conninfo(db));
        ASSERT_TRUE(waitUntil([&] { return drained(*h); })) << log.all();
        EXPECT_EQ(rows(), 30);
        h.reset();
        cluster->psql("TRUNCATE readings", db);
        log.clear();
    }
}

TEST_F(HistorianPgTest, TheSpoolsBoundDropsTheOldestAndSaysSo) {
    const ReservedPort nobodyListens;
    const int total = 20000; // some 2 MB of rows
    {
        auto h = start("host=127.0.0.1 port=" + std::to_string(nobodyListens.number()) +
                           " dbname=x user=x",
                       1 << 20);
        for (int n = 0; n < total; n += 1000) {
            h->add(readings(n, n + 1000));
            ASSERT_TRUE(
                waitUntil([&] { return h->status().backlog <= static_cast<uint64_t>(n + 1000); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const std::regex said("0 Historian: spool over 1 MB: (\\d+) oldest rows dropped\\.");
    int dropped = 0;
    const std::string text = log.all();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), said);
         it != std::sregex_iterator(); ++it)
        dropped += std::stoi((*it)[1]);
    ASSERT_GT(dropped, 0) << text;
    // What was kept arrives: the newest rows, up to the last.
    auto h = start(cluster->conninfo(db));
    ASSERT_TRUE(waitUntil([&] { return drained(*h); })) << log.all();
    EXPECT_EQ(rows(), total - dropped);
    EXPECT_EQ(queryInt("SELECT min(level)::int FROM readings", db), dropped);
    EXPECT_EQ(queryInt("SELECT max(level)::int FROM readings", db), total - 1);
}
