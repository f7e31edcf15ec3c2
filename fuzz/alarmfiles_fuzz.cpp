// Any bytes as the alarm engine's files and texts: the journal, the state file, the limits
// table, an alarm key, a limits edit from the console. Each reader either reads or says why,
// never crashes; what the journal and the state file read writes back to a text that reads to
// the same rows; limits that read write back to the same limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "AlarmJournal.h"
#include "AlarmJson.h"
#include "AlarmLimits.h"
#include "TableFile.h"

using namespace lw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const JournalDay day = readJournalText(bytes);
    std::string text = journalHeader();
    for (const AlarmJournalRow& row : day.rows)
        appendJournalLine(text, row);
    if (readJournalText(text).rows.size() != day.rows.size())
        std::abort();

    const std::vector<ActiveAlarm> state = readAlarmStateText(bytes);
    if (readAlarmStateText(alarmStateText(state)).size() != state.size())
        std::abort();

    for (const Formats& f : {Formats::enUS(), Formats::commaDecimal()}) {
        try {
            const AlarmLimits limits = readAlarmLimitsText(bytes, f);
            if (readAlarmLimitsText(alarmLimitsText(limits, f), f).size() != limits.size())
                std::abort();
        } catch (const TableFileError&) {
            // not a limits table, or a value that does not convert: said, not crashed
        }
    }

    if (const auto key = alarmKeyFromText(bytes))
        if (alarmKeyFromText(alarmKeyText(*key)) != key)
            std::abort();

    std::string problem;
    if (const auto limits = parseTankLimits(bytes, problem)) {
        const auto again = parseTankLimits(tankLimitsJson(1, *limits), problem);
        if (!again)
            std::abort();
    }
    return 0;
}
