// The mails of the alarm engine: subject "<tank> Level High - <date time>", the value, the limit
// and the state in both bodies, the name escaped in the HTML one.

#include "LimitReport.h"

#include <gtest/gtest.h>

#include "DateTime.h"

using namespace lw;

namespace {

const Formats kUS = Formats::enUS();
const double kNow = encodeDateTime({2026, 12, 9, 14, 5, 9, 0});

// A high-level limit alarm just raised on tank 12, with a value of 91.5 over a limit of 90. The
// other cases copy this row and change only what they test.
AlarmJournalRow raised() {
    AlarmJournalRow r;
    r.time = kNow;
    r.tankId = 12;
    r.source = AlarmSource::Limit;
    r.quantity = AlarmQuantity::Level;
    r.condition = AlarmCondition::Hi;
    r.transition = AlarmTransition::Raised;
    r.state = AlarmState::ActiveUnacknowledged;
    r.priority = AlarmPriority::Medium;
    r.value = 91.5;
    r.limit = 90;
    return r;
}

TEST(LimitReport, RaisedNamesTheValueTheLimitAndTheState) {
    const LinkReport r = limitReport(raised(), "North <Tank>", kUS);
    EXPECT_EQ(r.subject, "North <Tank> Level High - 12/9/2026 2:05:09 PM");
    // The plain body ends each line with a bare carriage return, and it keeps the name unescaped,
    // as the subject does.
    EXPECT_EQ(r.text, "Level High - 12/9/2026 2:05:09 PM\r\rTank: 12 North <Tank>\rAlarm: Level "
                      "High\rValue: 91.5\rLimit: 90\rState: ActiveUnacknowledged\rPriority: "
                      "Medium\r\r");
    // Only the HTML body escapes the name: its angle brackets become entities, and the raw form
    // appears nowhere in the HTML.
    EXPECT_NE(r.html.find("<H2>North &lt;Tank&gt; Level High - 12/9/2026 2:05:09 PM</H2>"),
              std::string::npos)
        << r.html;
    EXPECT_EQ(r.html.find("<Tank>"), std::string::npos);
}

TEST(LimitReport, ClearedAndRemindersSayWhatTheyAre) {
    AlarmJournalRow cleared = raised();
    cleared.transition = AlarmTransition::Cleared;
    cleared.state = AlarmState::ReturnedUnacknowledged;
    cleared.condition = AlarmCondition::LoLo;
    cleared.quantity = AlarmQuantity::VolumeBelow;
    // An empty tank name is replaced by a fixed placeholder. A cleared row appends Cleared after
    // the condition, where the raised subject above adds nothing.
    EXPECT_EQ(limitReport(cleared, "", kUS).subject,
              "Unkown Tank Volume Below Low Low Cleared - 12/9/2026 2:05:09 PM");

    ActiveAlarm a;
    a.key = {12, AlarmQuantity::Level, AlarmCondition::HiHi};
    a.state = a.underlying = AlarmState::ActiveUnacknowledged;
    a.priority = AlarmPriority::High;
    // Encoded times count in days, so 1.0 / 24 is one hour. The Raised line checked below is
    // therefore one hour before now.
    a.since = kNow - 1.0 / 24;
    a.value = 99;
    a.limit = 95;
    const LinkReport r = limitReminder(a, "North", kNow, kUS);
    // The reminder's subject ends with the alarm's unacknowledged state rather than with a
    // transition.
    EXPECT_EQ(r.subject, "North Level High High Unacknowledged - 12/9/2026 2:05:09 PM");
    EXPECT_NE(r.text.find("Raised: 12/9/2026 1:05:09 PM\r"), std::string::npos) << r.text;
}

} // namespace
