// The collector as a process, polling an emulated plant, with a real PostgreSQL 15 server
// started once for this binary: the database holds the history files' rows, row for row; killed
// with SIGKILL while it replays its spool, the collector loses and doubles nothing.

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <regex>
#include <thread>

#include "PgTestSupport.h"
#include "Quantities.h"
#include "ServiceProcess.h"
#include "Spool.h"
#include "Wait.h"

using namespace lw;
using namespace lw::test;

namespace {

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PgEnvironment);

} // namespace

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
// file shows it, the status and the quantities in the file's order, an empty field as NULL. A
// limit the first tank is over puts the alarm journal's row there too.
TEST_F(HistorianProcessTest, APlantsRowsMatchTheHistoryFilesRowForRow) {
    writeHistorianSettings();
    writeFile("OstrelServicePoll.txt", "1\r\n2\r\n");
    writeFile("AlarmLimits.txt", "ID\tQuantity\tHiHi\tHi\tDeadband\tCapacity\r\n"
                                 "1\tLevel\t\t1\t0\t\r\n");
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
    EXPECT_EQ(cluster->psql("SELECT tank, quantity, condition, priority, limit_value "
                            "FROM alarm_events WHERE transition = 'Raised' AND source = 'Limit'",
                            db),
              "1|Level|Hi|Medium|1\n");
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
