#pragma once
// The mail of an alarm of the alarm engine that was raised, cleared or is still unacknowledged:
// sent to the schedule rows that take the alarm reports. Subject "<tank name> Level High -
// <date> <time>"; the body names the value, the limit, the state and the priority.

#include <string_view>

#include "AlarmEngine.h"
#include "AlarmTypes.h"
#include "Formats.h"
#include "LinkReport.h"

namespace lw {

// A raised or cleared alarm, from its journal row. `tankName` empty gives "Unkown Tank".
// A clearing adds " Cleared" to the condition words ("Level High Cleared").
LinkReport limitReport(const AlarmJournalRow& row, std::string_view tankName, const Formats& f);
// An alarm that is still active and unacknowledged, mailed again at `now` ("... Level High
// Unacknowledged - <date> <time>").
LinkReport limitReminder(const ActiveAlarm& alarm, std::string_view tankName, double now,
                         const Formats& f);

} // namespace lw
