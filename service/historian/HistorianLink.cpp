/*
 * Turns the collector's events into historian rows. History rows and alarm journal rows map one to
 * one, while tank and unit news pass through the feed's thinning first, and each call hands its
 * rows to the historian in one add.
 */
#include "HistorianLink.h"

#include "Spool.h"

namespace lw {
namespace {

HistorianConfig configOf(const HistorianSettings& s, const std::filesystem::path& folder) {
    // spoolMaxMB is widened before the multiply so that large limits do not overflow int: 500
    // becomes 524288000 bytes.
    return {pgConnectParams(s.conninfo.toStdString(), s.password.toStdString()),
            s.site.toStdString(), folder / kSpoolFolder,
            static_cast<uint64_t>(s.spoolMaxMB) * 1024 * 1024};
}

} // namespace

HistorianLink::HistorianLink(const HistorianSettings& settings, const std::filesystem::path& folder,
                             LogSink& log, const Clock& clock)
    : feed_(offset_), historian_(configOf(settings, folder), log, clock) {}

void HistorianLink::historyWritten(const TankRecord& row, uint32_t tankId, bool isInterface,
                                   double now) {
    historian_.add({readingRecord(row, tankId, isInterface, now, offset_)});
}

void HistorianLink::tanksUpdated(const UpdatedTanks& tanks, const TankTable& tankList) {
    std::vector<HistorianRecord> records;
    for (const uint32_t id : tanks.tankIds) {
        const std::optional<int> row = tankList.findId(std::to_string(id));
        // A tank missing from the list, or one without a name, is recorded with an empty name.
        feed_.tankSeen({id, row ? tankList.rows()[*row].TankName.value_or("") : std::string(),
                        tanks.unitAddress, tanks.dispType, tanks.time},
                       records);
    }
    historian_.add(std::move(records));
}

void HistorianLink::unitsUpdated(std::span<const UnitHealth> units, double time) {
    std::vector<HistorianRecord> records;
    feed_.unitsUpdated(units, time, records);
    historian_.add(std::move(records));
}

void HistorianLink::alarmsJournaled(std::span<const AlarmJournalRow> rows) {
    std::vector<HistorianRecord> records;
    for (const AlarmJournalRow& row : rows)
        records.push_back(alarmEventRecord(row, offset_));
    historian_.add(std::move(records));
}

} // namespace lw
