// The historian against a real PostgreSQL 15 server, started once for this binary: rows arrive
// once however often they are sent, the server stopped for a while loses nothing, a bad
// password or a missing database is logged and spooled, the spool's bound drops the oldest and
// says so; and the collector as a process, polling an emulated plant, stores its history files
// row for row, and killed with SIGKILL while it replays its spool loses and doubles nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <regex>
#include <set>

#include "DateTime.h"
#include "Historian.h"
#include "PgCluster.h"
#include "Quantities.h"
#include "ServiceProcess.h"
#include "Spool.h"
#include "Wait.h"

using namespace lw;
using namespace lw::test;

namespace {

PgCluster* cluster = nullptr;

class PgEnvironment : public ::testing::Environment {
public:
    void SetUp() override { cluster = new PgCluster; }
    void TearDown() override {
        delete cluster;
        cluster = nullptr;
    }
};
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PgEnvironment);

class RealClock final : public Clock {
public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count() / 86400.0 + 25569.0;
    }
};

class LockedLog final : public LogSink {
public:
    void Log(std::string_view text, int level) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::to_string(level) + " " + std::string(text));
    }
    // How many lines hold `part`.
    int count(const std::string& part) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const std::string& line : lines_)
            n += line.find(part) != std::string::npos;
        return n;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    std::string all() const {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const std::string& line : lines_)
            text += line + "\n";
        return text;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

const FixedUtcOffset kUtc(0);
const double kBase = encodeDateTime({2026, 12, 9, 8, 0, 0, 0});

// Reading n of tank `tank`: one a second from kBase, its level n.
HistorianRecord reading(int n, uint32_t tank = 12) {
    TankRecord r;
    r.Status = 0;
    r.Level = n;
    r.Volume = 10 * n;
    return readingRecord(r, tank, false, kBase + n / 86400.0, kUtc);
}
std::vector<HistorianRecord> readings(int from, int to, uint32_t tank = 12) {
    std::vector<HistorianRecord> out;
    for (int n = from; n < to; ++n)
        out.push_back(reading(n, tank));
    return out;
}

// A database of the test's own, named after it as the server folds names.
std::string databaseName(const std::string& prefix) {
    std::string name =
        prefix + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    name.resize(std::min<size_t>(name.size(), 40));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

int queryInt(const std::string& sql, const std::string& db) {
    return std::stoi(cluster->psql(sql, db));
}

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
    LockedLog log;
    RealClock clock;
};

} // namespace

TEST_F(HistorianPgTest, RowsAreStoredOnceHoweverOftenTheyAreSent) {
    auto h = start(cluster->conninfo(db));
    h->add(readings(0, 100));
    h->add({tankRecord({12, "Diesel", 3, 19, kBase + 0.01}, kUtc)});
    ASSERT_TRUE(waitUntil([&] { return drained(*h); })) << log.all();
    // Again, with an older sighting of the tank under another name: the newer one stays.
    h->add(readings(50, 150));
    h->add({tankRecord({12, "Old name", 2, 3, kBase}, kUtc)});
    ASSERT_TRUE(waitUntil([&] { return drained(*h) && rows() == 150; })) << log.all();
    EXPECT_EQ(cluster->psql("SELECT site, tank, name, unit, display_type FROM tanks", db),
              "site-a|12|Diesel|3|19\n");
    EXPECT_EQ(cluster->psql("SELECT version FROM historian_schema", db), "1\n");
    EXPECT_EQ(cluster->psql("SELECT site, tank, to_char(time AT TIME ZONE 'UTC', "
                            "'YYYY-MM-DD HH24:MI:SS.MS'), status, level, volume, level_below "
                            "FROM readings ORDER BY time LIMIT 1 OFFSET 1",
                            db),
              "site-a|12|2026-12-09 08:00:01.000|0|1|10|\n");
    EXPECT_EQ(log.count("connected to " + db), 1) << log.all();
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

namespace {

class HistorianProcessTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        cluster->createDatabase(db);
    }
    void writeHistorianSettings() {
        writeSettings({{"Historian",
                        {{"Conninfo", cluster->conninfo(db)},
                         {"Password", kPgPassword},
                         {"Site", "plant-1"}}},
                       {"ComPortInfo", {{"ComNumber", "1"}, {"PollInterval", "200"}}}});
    }
    // 0 while the schema is not there yet.
    int count(const std::string& sql) const {
        try {
            return queryInt(sql, db);
        } catch (const std::runtime_error&) {
            return 0;
        }
    }

    const std::string db = databaseName("p_");
};

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        const size_t next = text.find(separator, at);
        out.push_back(text.substr(at, next - at));
        if (next == std::string::npos)
            return out;
        at = next + separator.size();
    }
}

} // namespace

// The history files' rows and the database's, field for field: the time to the second as the
// file shows it, the status and the quantities in the file's order, an empty field as NULL.
TEST_F(HistorianProcessTest, APlantsRowsMatchTheHistoryFilesRowForRow) {
    writeHistorianSettings();
    writeFile("OstrelServicePoll.txt", "1\r\n2\r\n");
    startSim({"--unit", "1:R200S", "--unit", "2:R300I"});
    startService();
    const auto fileRows = [&] {
        std::map<std::string, std::vector<std::string>> rows; // tank -> its lines
        for (const auto& entry : std::filesystem::directory_iterator(home)) {
            const std::string name = entry.path().filename().string();
            const std::smatch m = [&] {
                std::smatch match;
                static const std::regex pattern("^\\d{4}\\w{3}\\d{2}-(\\d+)\\.txt$");
                std::regex_match(name, match, pattern);
                return match;
            }();
            if (m.empty())
                continue;
            std::vector<std::string> lines = split(readFile(entry.path()), "\r\n");
            lines.erase(lines.begin()); // the header
            lines.pop_back();           // after the last CR LF
            auto& all = rows[m[1]];
            all.insert(all.end(), lines.begin(), lines.end());
        }
        return rows;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = fileRows();
            return rows.size() == 2 && rows.begin()->second.size() >= 4 &&
                   rows.rbegin()->second.size() >= 4;
        },
        30000));
    unplug(); // no more frames, so no more rows
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto files = fileRows();
    size_t total = 0;
    for (const auto& [tank, lines] : files)
        total += lines.size();
    ASSERT_TRUE(waitUntil([&] {
        return count("SELECT count(*) FROM readings") == static_cast<int>(total);
    })) << log();

    std::string columns = "to_char(time, 'MM/DD/YYYY HH24:MI:SS'), status";
    for (const Quantity q : kFileOrder)
        columns += ", " + sqlColumnName(quantityInfo(q).name);
    for (const auto& [tank, lines] : files) {
        SCOPED_TRACE("tank " + tank);
        const std::vector<std::string> stored =
            split(cluster->psql("SELECT " + columns +
                                    " FROM readings WHERE site = 'plant-1' "
                                    "AND tank = " +
                                    tank + " ORDER BY time",
                                db),
                  "\n");
        ASSERT_EQ(stored.size(), lines.size() + 1); // psql ends with a line break
        for (size_t i = 0; i < lines.size(); ++i) {
            std::vector<std::string> file = split(lines[i], "\t");
            file.resize(2 + kQuantityCount); // an ordinary tank's row ends early
            EXPECT_EQ(split(stored[i], "|"), file) << "row " << i;
        }
    }
    EXPECT_EQ(cluster->psql("SELECT tank, unit, display_type FROM tanks ORDER BY tank", db),
              "1|1|0\n2|2|19\n");
    EXPECT_GE(count("SELECT count(DISTINCT unit) FROM unit_health WHERE state = 'OK'"), 2);
    stopService();
}

// The collector killed while it sends a large spool, then started again: every row once.
TEST_F(HistorianProcessTest, KilledDuringAReplayLosesAndDoublesNothing) {
    const int total = 200000;
    {
        Spool spool(home / kSpoolFolder, 512ull << 20);
        for (int n = 0; n < total; n += 10000)
            spool.append(readings(n, n + 10000, 900));
    }
    writeHistorianSettings();
    writeFile("OstrelServicePoll.txt", "");
    const std::string rows = "SELECT count(*) FROM readings WHERE tank = 900";
    startService();
    ASSERT_TRUE(waitUntil([&] { return count(rows) > 0; }, 30000)) << log();
    service->signal(SIGKILL);
    service->waitExit(10000);
    const int atKill = count(rows);
    EXPECT_LT(atKill, total) << "the replay ended before the kill";
    startService();
    ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(home / kSpoolFolder); }, 60000))
        << log();
    EXPECT_EQ(count(rows), total);
    EXPECT_EQ(count("SELECT count(DISTINCT level) FROM readings WHERE tank = 900"), total);
    stopService();
}
