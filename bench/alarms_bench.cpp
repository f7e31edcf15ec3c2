// The alarm engine on the hot path: the limits of 1,000 tanks with three quantities each
// (Level, Volume, Temperature: HiHi, Hi, Lo, LoLo, deadband, on-delay), and one frame's four
// tanks evaluated per iteration. Goal: at most 20 µs of CPU per frame.
//
//   Engine/Quiet        values inside the limits: no transition (the usual frame)
//   Engine/Transitions  every frame raises or clears an alarm of each of its four tanks
//   Collector/Quiet     the collector's whole step: its lock, the rows looked up in its table by
//                       ID, the engine, the outbox (no transition)
//   Collector/Journal   the same with a transition per tank, its row posted to the journal's
//                       writer thread and the state file's save queued (the writer runs beside)

#include <benchmark/benchmark.h>

#include <vector>

#include "AlarmEngine.h"
#include "DateTime.h"
#include "Files.h"
#include "ServiceAlarms.h"

namespace {

using namespace lw;

constexpr uint32_t kTanks = 1000;
constexpr int kFrameTanks = 4;

class NullLog final : public LogSink {
public:
    void Log(std::string_view, int) override {}
};

AlarmLimits limits() {
    AlarmLimits all;
    for (uint32_t id = 1; id <= kTanks; ++id) {
        TankLimits& t = all[id];
        t.capacity = 30000;
        for (const AlarmQuantity q :
             {AlarmQuantity::Level, AlarmQuantity::Volume, AlarmQuantity::Temperature}) {
            QuantityLimits& l = t.of(q);
            l.hiHi = 950;
            l.hi = 900;
            l.lo = 100;
            l.loLo = 50;
            l.deadband = 5;
            l.onDelaySeconds = 0;
        }
    }
    return all;
}

TankRecord row(uint32_t id, double level) {
    TankRecord r;
    r.ID = std::to_string(id);
    r.Level = level;
    r.Volume = level * 3 > 950 ? 500 : level * 3;
    r.Temperature = 20;
    r.Alarm1 = r.Alarm2 = r.Alarm3 = r.Alarm4 = false;
    return r;
}

const double kStart = encodeDateTime({2026, 12, 13, 8, 0, 0, 0});

void engineFrames(benchmark::State& state, bool transitions) {
    AlarmEngine engine;
    engine.setLimits(limits());
    std::vector<AlarmJournalRow> out;
    out.reserve(64);
    std::vector<TankRecord> low, high;
    for (uint32_t id = 1; id <= kTanks; ++id) {
        low.push_back(row(id, 500));
        high.push_back(row(id, transitions ? 920 : 510));
    }
    for (uint32_t id = 1; id <= kTanks; ++id) // every tank known, as after the first sweep
        engine.evaluate(id, low[id - 1], kStart, out);
    uint64_t frame = 0;
    uint32_t next = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const bool up = (frame / (kTanks / kFrameTanks)) % 2 == 0;
        const double now = kStart + static_cast<double>(frame) / 86400.0;
        out.clear();
        for (int k = 0; k < kFrameTanks; ++k) {
            const uint32_t id = next + 1;
            engine.evaluate(id, up ? high[id - 1 + 0] : low[id - 1], now, out);
            next = (next + 1) % kTanks;
        }
        rows += out.size();
        benchmark::DoNotOptimize(out.data());
        ++frame;
    }
    state.counters["transitions/frame"] =
        benchmark::Counter(static_cast<double>(rows) / static_cast<double>(frame));
}

void BM_EngineQuiet(benchmark::State& state) {
    engineFrames(state, false);
}
void BM_EngineTransitions(benchmark::State& state) {
    engineFrames(state, true);
}

void collectorFrames(benchmark::State& state, bool transitions) {
    lw::test::TempDir dir("alarms-bench");
    saveAlarmLimits(limits(), dir.path(), Formats::enUS());
    NullLog log;
    ServiceAlarms alarms(dir.path(), Formats::enUS(), log);
    alarms.load();
    TankTable low, high;
    for (uint32_t id = 1; id <= kTanks; ++id) {
        low.appendRow(row(id, 500));
        high.appendRow(row(id, transitions ? 920 : 510));
    }
    std::vector<uint32_t> all;
    for (uint32_t id = 1; id <= kTanks; ++id)
        all.push_back(id);
    alarms.tanksUpdated(all, low, kStart);
    alarms.takeTransitions();
    uint64_t frame = 0;
    uint32_t next = 0;
    std::vector<uint32_t> ids(kFrameTanks);
    for (auto _ : state) {
        const bool up = (frame / (kTanks / kFrameTanks)) % 2 == 0;
        for (int k = 0; k < kFrameTanks; ++k) {
            ids[static_cast<size_t>(k)] = next + 1;
            next = (next + 1) % kTanks;
        }
        alarms.tanksUpdated(ids, up ? high : low, kStart + static_cast<double>(frame) / 86400.0);
        benchmark::DoNotOptimize(alarms.takeTransitions());
        ++frame;
    }
    alarms.flush(); // after the timed loop: the writer's thread catches up
}

void BM_CollectorQuiet(benchmark::State& state) {
    collectorFrames(state, false);
}
void BM_CollectorJournal(benchmark::State& state) {
    collectorFrames(state, true);
}

} // namespace

BENCHMARK(BM_EngineQuiet)->Name("Engine/Quiet")->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_EngineTransitions)->Name("Engine/Transitions")->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CollectorQuiet)->Name("Collector/Quiet")->UseRealTime();
// The caller's thread only: the writer's thread does the disk work beside it.
BENCHMARK(BM_CollectorJournal)->Name("Collector/Journal")->UseRealTime()->Iterations(20000);
BENCHMARK_MAIN();
