// The historian against a PostgreSQL 15 server that the bench starts with its default
// durability (a flush to the disk per commit):
//  - sustained rows per second: readings of 1,000 tanks handed to the historian as fast as it
//    takes them, until the database holds them all, against psql's \copy of the same rows into
//    the same table in the same run (the ratio; goal >= 0.5);
//  - catch-up: one hour's backlog of 1,000 tanks (a reading and a sighting a minute per tank,
//    the health of 250 units a minute) in the spool, from the start of the historian to the
//    spool's removal (goal <= 60 s).
//
//   historian_bench [ROWS]   (readings of the sustained run, default 300000)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DateTime.h"
#include "Files.h"
#include "Historian.h"
#include "PgCluster.h"
#include "Spool.h"
#include "SystemClock.h"

namespace {

using namespace lw;
using SteadyClock = std::chrono::steady_clock;

constexpr int kTanks = 1000;
constexpr int kUnits = 250;
const FixedUtcOffset kUtc(0);
const double kStart = encodeDateTime({2026, 12, 9, 0, 0, 0, 0});

class NullLog final : public LogSink {
public:
    void Log(std::string_view text, int level) override {
        if (level == 0)
            std::fprintf(stderr, "  log: %.*s\n", static_cast<int>(text.size()), text.data());
    }
};

// Row `n` of a run: tank n % 1000, one row per tank a minute, values that change.
HistorianRecord reading(int n) {
    TankRecord r;
    r.Status = 0;
    r.Level = 1000.25 + n % 977;
    r.Volume = 50000 + n % 9973;
    r.Temperature = 18;
    r.Input1 = 4;
    r.Input2 = 0;
    r.Alarm1 = r.Alarm2 = r.Alarm3 = r.Alarm4 = false;
    return readingRecord(r, 1000 + n % kTanks, false, kStart + (n / kTanks) / 1440.0, kUtc);
}

double seconds(SteadyClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

HistorianConfig config(const test::PgCluster& pg, const std::string& db,
                       const std::filesystem::path& spool) {
    return {pgConnectParams(pg.conninfo(db), test::kPgPassword), "bench", spool, 512ull << 20};
}

// Until the historian has nothing waiting and the database took its last batch.
void waitDrained(const Historian& h) {
    while (true) {
        const HistorianStatus s = h.status();
        if (s.connected && s.backlog == 0 && s.lastCommit)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 300000;
    NullLog log;
    SystemClock clock;
    test::PgCluster pg(true);
    test::TempDir root("historian-bench");

    // The historian, the rows handed over a thousand at a time, as fast as it takes them.
    pg.createDatabase("sustained");
    double historianSeconds = 0;
    {
        Historian h(config(pg, "sustained", root / "spool1"), log, clock);
        // The schema is made at the first connection: not part of the figure.
        h.add({reading(0)});
        waitDrained(h);
        const auto start = SteadyClock::now();
        for (int n = 1; n < rows; n += 1000) {
            std::vector<HistorianRecord> batch;
            for (int k = n; k < std::min(rows, n + 1000); ++k)
                batch.push_back(reading(k));
            h.add(std::move(batch));
        }
        waitDrained(h);
        historianSeconds = seconds(SteadyClock::now() - start);
    }

    // psql's \copy of the same rows into the same table, empty, with its key.
    pg.createDatabase("copied");
    {
        Historian h(config(pg, "copied", root / "spool2"), log, clock);
        h.add({reading(0)});
        waitDrained(h);
    }
    const auto file = root / "rows.copy";
    {
        std::ofstream out(file, std::ios::binary);
        for (int n = 1; n < rows; ++n)
            out << "bench\t" << reading(n).line << '\n';
    }
    const auto copyStart = SteadyClock::now();
    pg.psql("\\copy readings FROM '" + file.string() + "'", "copied");
    const double copySeconds = seconds(SteadyClock::now() - copyStart);
    const int stored = std::stoi(pg.psql("SELECT count(*) FROM readings", "sustained"));

    const double historianRate = (rows - 1) / historianSeconds;
    const double copyRate = (rows - 1) / copySeconds;
    std::printf("sustained: %d readings stored of %d\n", stored, rows);
    std::printf("  historian      %9.0f rows/s (%.2f s)\n", historianRate, historianSeconds);
    std::printf("  psql \\copy     %9.0f rows/s (%.2f s)\n", copyRate, copySeconds);
    std::printf("  ratio          %9.2f (goal >= 0.5)\n", historianRate / copyRate);

    // One hour's backlog of 1,000 tanks, spooled as a collector does while the database is away.
    pg.createDatabase("catchup");
    const auto spoolFolder = root / "spool3";
    size_t backlog = 0;
    {
        Spool spool(spoolFolder, 512ull << 20);
        for (int minute = 0; minute < 60; ++minute) {
            std::vector<HistorianRecord> records;
            const double time = kStart + minute / 1440.0;
            for (int t = 0; t < kTanks; ++t) {
                records.push_back(reading(minute * kTanks + t));
                records.push_back(tankRecord({static_cast<uint32_t>(1000 + t),
                                              "Tank " + std::to_string(t), 1 + t / 4, 17, time},
                                             kUtc));
            }
            for (int u = 1; u <= kUnits; ++u) {
                UnitHealth unit;
                unit.address = u;
                unit.state = UnitState::Ok;
                unit.polls = unit.replies = static_cast<uint64_t>(minute) * 60;
                unit.lastReply = time;
                records.push_back(unitHealthRecord(unit, time, kUtc));
            }
            backlog += records.size();
            spool.append(records);
        }
    }
    const auto catchUpStart = SteadyClock::now();
    {
        Historian h(config(pg, "catchup", spoolFolder), log, clock);
        while (std::filesystem::exists(spoolFolder))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double catchUp = seconds(SteadyClock::now() - catchUpStart);
    std::printf("catch-up: one hour of %d tanks, %zu rows (%d readings): %.2f s (goal <= 60 s)\n",
                kTanks, backlog, std::stoi(pg.psql("SELECT count(*) FROM readings", "catchup")),
                catchUp);
    return 0;
}
