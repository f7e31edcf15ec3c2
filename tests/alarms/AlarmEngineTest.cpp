// The engine's rules, table-driven where a rule is a sequence of values: deadband, on-delay,
// flapping, acknowledgement before and after the return, shelving and its expiry, a restart, a
// lost unit.

#include "AlarmEngine.h"

#include <gtest/gtest.h>

#include "DateTime.h"

using namespace lw;

namespace {

// Every limit and alarm key in these tests belongs to this tank.
constexpr uint32_t kTank = 12;
// The fixed instant from which at() counts.
const double kStart = encodeDateTime({2026, 12, 13, 10, 0, 0, 0});

// Times are in days, so seconds are divided by 86400: at(3600) is kStart + 1/24.
double at(double seconds) {
    return kStart + seconds / 86400.0;
}

// Only Level is set; every other field keeps TankRecord's defaults.
TankRecord levelRow(double level) {
    TankRecord r;
    r.Level = level;
    return r;
}

// Limits exist only for kTank's Level, so other quantities and tanks have none.
AlarmLimits levelLimits(QuantityLimits q) {
    AlarmLimits limits;
    limits[kTank].of(AlarmQuantity::Level) = q;
    return limits;
}

const AlarmKey kHi{kTank, AlarmQuantity::Level, AlarmCondition::Hi};
const AlarmKey kHiHi{kTank, AlarmQuantity::Level, AlarmCondition::HiHi};
const AlarmKey kLo{kTank, AlarmQuantity::Level, AlarmCondition::Lo};
// Communication loss is keyed with AlarmQuantity::None because it belongs to the tank, not to a
// measured quantity.
const AlarmKey kComm{kTank, AlarmQuantity::None, AlarmCondition::CommLoss};

// A value read at a second, and the transitions of the Hi alarm it must bring (by text:
// "Raised", "Cleared", "" for none).
struct Step {
    // Seconds after kStart, converted by at().
    double second;
    double level;
    // The comma-joined text hiTransitions must return for this one evaluate call.
    const char* transition;
};

struct Sequence {
    const char* name;
    QuantityLimits limits;
    std::vector<Step> steps;
};

// Only kHi rows count, so HiHi, Lo or CommLoss rows in the same output cannot disturb a sequence,
// e.g. "Raised,Cleared,Raised".
std::string hiTransitions(const std::vector<AlarmJournalRow>& rows) {
    std::string text;
    for (const AlarmJournalRow& r : rows)
        if (r.key() == kHi) {
            if (!text.empty())
                text += ',';
            text += transitionText(r.transition);
        }
    return text;
}

class LimitSequence : public ::testing::TestWithParam<Sequence> {};

// One engine per sequence carries its state across the steps, while a fresh out per step makes
// each expectation cover one evaluate call only.
TEST_P(LimitSequence, BringsTheTransitionsOfEachStep) {
    const Sequence& sequence = GetParam();
    AlarmEngine engine;
    engine.setLimits(levelLimits(sequence.limits));
    for (const Step& step : sequence.steps) {
        std::vector<AlarmJournalRow> out;
        engine.evaluate(kTank, levelRow(step.level), at(step.second), out);
        EXPECT_EQ(hiTransitions(out), step.transition)
            << "at " << step.second << " s, level " << step.level;
    }
}

// Only hi is set; deadband and on-delay default to 0 and every other limit stays unset.
QuantityLimits hi(double limit, double deadband = 0, double onDelay = 0) {
    QuantityLimits q;
    q.hi = limit;
    q.deadband = deadband;
    q.onDelaySeconds = onDelay;
    return q;
}

// Hi raises at equality (80) and clears at 79.9 without a deadband. With deadband 2 it clears only
// below 78, so 78.01 holds and 77.99 clears. With deadband 1, 79.2 holds and 78.9 clears. An
// on-delay of 10 s raises at 10 when the value held since 0. A break at 8 restarts the count at 9,
// giving 19. With a 5 s delay, restarts at 3 and 6 raise at 11. Default limits raise nothing even
// at 1000.
INSTANTIATE_TEST_SUITE_P(
    Rules, LimitSequence,
    ::testing::Values(
        Sequence{
            "AtTheLimitRaises", hi(80), {{0, 79.9, ""}, {1, 80, "Raised"}, {2, 79.9, "Cleared"}}},
        Sequence{"DeadbandHoldsUntilBackPastIt",
                 hi(80, 2),
                 {{0, 81, "Raised"}, {1, 79, ""}, {2, 78.01, ""}, {3, 77.99, "Cleared"}}},
        Sequence{"FlappingAroundTheLimitRaisesOnce",
                 hi(80, 1),
                 {{0, 80.1, "Raised"},
                  {1, 79.9, ""},
                  {2, 80.2, ""},
                  {3, 79.5, ""},
                  {4, 80.3, ""},
                  {5, 79.2, ""},
                  {6, 78.9, "Cleared"}}},
        Sequence{"OnDelayWaitsForTheConditionToHold",
                 hi(80, 0, 10),
                 {{0, 85, ""}, {5, 85, ""}, {9.9, 85, ""}, {10, 85, "Raised"}}},
        Sequence{"OnDelayStartsOverWhenTheConditionBreaks",
                 hi(80, 0, 10),
                 {{0, 85, ""}, {8, 79, ""}, {9, 85, ""}, {15, 85, ""}, {19, 85, "Raised"}}},
        Sequence{
            "OnDelayFiltersAFlappingValue",
            hi(80, 0, 5),
            {{0, 81, ""}, {2, 79, ""}, {3, 81, ""}, {5, 79, ""}, {6, 81, ""}, {11, 81, "Raised"}}},
        Sequence{"NoLimitNoAlarm", QuantityLimits{}, {{0, 1000, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// 95 crosses both limits: HiHi comes first with High priority and limit 90, then Hi with Medium.
// The summary counts both as unacknowledged and reports the highest priority.
TEST(AlarmEngine, HiAndHiHiAreAlarmsOfTheirOwnWithTheirPriorities) {
    AlarmEngine engine;
    QuantityLimits q = hi(80);
    q.hiHi = 90;
    engine.setLimits(levelLimits(q));
    std::vector<AlarmJournalRow> out;
    engine.evaluate(kTank, levelRow(95), at(0), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].key(), kHiHi);
    EXPECT_EQ(out[0].priority, AlarmPriority::High);
    EXPECT_EQ(out[0].limit, 90);
    EXPECT_EQ(out[0].value, 95);
    EXPECT_EQ(out[1].key(), kHi);
    EXPECT_EQ(out[1].priority, AlarmPriority::Medium);
    EXPECT_EQ(out[1].state, AlarmState::ActiveUnacknowledged);
    const AlarmSummary sum = engine.summary(at(0));
    EXPECT_EQ(sum.unacknowledged, 2);
    EXPECT_EQ(sum.highest, AlarmPriority::High);
    EXPECT_EQ(engine.tankPriority(kTank, at(0)), AlarmPriority::High);
}

TEST(AlarmEngine, LowLimitsLookDownward) {
    AlarmEngine engine;
    QuantityLimits q;
    q.lo = 10;
    q.loLo = 5;
    q.deadband = 1;
    engine.setLimits(levelLimits(q));
    std::vector<AlarmJournalRow> out;
    engine.evaluate(kTank, levelRow(9), at(0), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key(), kLo);
    out.clear();
    engine.evaluate(kTank, levelRow(10.5), at(1), out);
    EXPECT_TRUE(out.empty());
    engine.evaluate(kTank, levelRow(11.5), at(2), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].transition, AlarmTransition::Cleared);
    EXPECT_EQ(out[0].state, AlarmState::ReturnedUnacknowledged);
}

// An acknowledgement while active records user and comment and leaves the alarm active but
// uncounted as unacknowledged. A second one is refused. Clearing then goes straight to Normal.
TEST(AlarmEngine, AcknowledgedBeforeItClearsItGoesToNormalOnClearing) {
    AlarmEngine engine;
    engine.setLimits(levelLimits(hi(80)));
    std::vector<AlarmJournalRow> out;
    engine.evaluate(kTank, levelRow(85), at(0), out);
    out.clear();
    ASSERT_TRUE(engine.acknowledge(kHi, "ann", "pump stopped", at(5), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].transition, AlarmTransition::Acknowledged);
    EXPECT_EQ(out[0].state, AlarmState::ActiveAcknowledged);
    EXPECT_EQ(out[0].user, "ann");
    EXPECT_EQ(out[0].comment, "pump stopped");
    EXPECT_EQ(engine.alarm(kHi, at(5))->ackUser, "ann");
    EXPECT_EQ(engine.summary(at(5)).unacknowledged, 0);
    EXPECT_EQ(engine.summary(at(5)).active, 1);
    EXPECT_FALSE(engine.acknowledge(kHi, "bob", "", at(6), out)) << "already acknowledged";
    out.clear();
    engine.evaluate(kTank, levelRow(70), at(10), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].state, AlarmState::Normal);
    EXPECT_TRUE(engine.activeAlarms(at(10)).empty());
}

// In the reverse order the cleared alarm stays listed as ReturnedUnacknowledged until
// acknowledged, then becomes Normal and cannot be acknowledged again.
TEST(AlarmEngine, AcknowledgedAfterItClearedItGoesToNormal) {
    AlarmEngine engine;
    engine.setLimits(levelLimits(hi(80)));
    std::vector<AlarmJournalRow> out;
    engine.evaluate(kTank, levelRow(85), at(0), out);
    engine.evaluate(kTank, levelRow(70), at(1), out);
    auto list = engine.activeAlarms(at(1));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].state, AlarmState::ReturnedUnacknowledged);
    out.clear();
    ASSERT_TRUE(engine.acknowledge(kHi, "ann", "seen", at(2), out));
    EXPECT_EQ(out.at(0).state, AlarmState::Normal);
    EXPECT_TRUE(engine.activeAlarms(at(2)).empty());
    EXPECT_FALSE(engine.acknowledge(kHi, "ann", "", at(3), out)) << "a Normal alarm";
}

// A rise before acknowledgement makes the alarm ActiveUnacknowledged again with a second Raised.
TEST(AlarmEngine, AReturnedAlarmRaisedAgainIsUnacknowledgedAgain) {
    AlarmEngine engine;
    engine.setLimits(levelLimits(hi(80)));
    std::vector<AlarmJournalRow> out;
    engine.evaluate(kTank, levelRow(85), at(0), out);
    engine.evaluate(kTank, levelRow(70), at(1), out);
    engine.evaluate(kTank, levelRow(85), at(2), out);
    EXPECT_EQ(hiTransitions(out), "Raised,Cleared,Raised");
    EXPECT_EQ(engine.alarm(kHi, at(2))->state, AlarmState::ActiveUnacknowledged);
}

// The shelf end must lie after now. While shelved, the alarm adds to neither the unacknowledged
// count nor tankPriority. tick un-shelves it at exactly the end time (3600, not 3599), and since
// 85 is still over the limit it returns as ActiveUnacknowledged.
TEST(AlarmEngine, ShelvedAlarmsComeBackByThemselves) {
    AlarmEngine engine;
    engine.setLimits(levelLimits(hi(80)));
    std::vector<AlarmJournalRow> out;
    engine.evaluate(kTank, levelRow(85), at(0), out);
    out.clear();
    EXPECT_FALSE(engine.shelve(kHi, at(0), "ann", "x", at(0), out)) << "a time not after now";
    ASSERT_TRUE(engine.shelve(kHi, at(3600), "ann", "sensor repair", at(0), out));
    EXPECT_EQ(out.at(0).transition, AlarmTransition::Shelved);
    EXPECT_EQ(out.at(0).state, AlarmState::Shelved);
    EXPECT_EQ(out.at(0).comment, "sensor repair");
    EXPECT_EQ(engine.summary(at(10)).unacknowledged, 0);
    EXPECT_EQ(engine.alarm(kHi, at(10))->state, AlarmState::Shelved);
    EXPECT_FALSE(engine.tankPriority(kTank, at(10)));
    out.clear();
    engine.tick(at(3599), out);
    EXPECT_TRUE(out.empty());
    engine.tick(at(3600), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].transition, AlarmTransition::Unshelved);
    EXPECT_EQ(out[0].state, AlarmState::ActiveUnacknowledged);
    EXPECT_EQ(engine.summary(at(3600)).unacknowledged, 1);
}

// With no limits and no readings no alarm exists, so all three calls refuse and write nothing.
TEST(AlarmEngine, ANormalAlarmCannotBeShelvedNorAnUnknownOneAcknowledged) {
    AlarmEngine engine;
    std::vector<AlarmJournalRow> out;
    EXPECT_FALSE(engine.shelve(kHi, at(10), "ann", "", at(0), out));
    EXPECT_FALSE(engine.acknowledge(kHi, "ann", "", at(0), out));
    EXPECT_FALSE(engine.unshelve(kHi, "ann", at(0), out));
    EXPECT_TRUE(out.empty());
}

// The saved state holds two entries, the Hi alarm and the communication loss of unit 7. After
// restore, 86 raises nothing new, and a record for 7 ends its communication loss.
TEST(AlarmEngine, RestartKeepsActiveUnacknowledgedAlarms) {
    AlarmEngine before;
    before.setLimits(levelLimits(hi(80)));
    std::vector<AlarmJournalRow> out;
    before.evaluate(kTank, levelRow(85), at(0), out);
    before.setUnitLost(7, true, at(1), out);
    const auto state = before.saveState();
    ASSERT_EQ(state.size(), 2u);

    AlarmEngine after;
    after.setLimits(levelLimits(hi(80)));
    after.restore(state);
    EXPECT_EQ(after.activeAlarms(at(2)), before.activeAlarms(at(2)));
    out.clear();
    after.evaluate(kTank, levelRow(86), at(3), out);
    EXPECT_TRUE(out.empty()) << "still active: not raised again";
    ASSERT_TRUE(after.acknowledge(kHi, "ann", "after restart", at(4), out));
    out.clear();
    after.evaluate(7, TankRecord{}, at(5), out);
    ASSERT_EQ(out.size(), 1u) << "a frame of the tank ends the communication loss";
    EXPECT_EQ(out[0].condition, AlarmCondition::CommLoss);
    EXPECT_EQ(out[0].transition, AlarmTransition::Cleared);
}

// Hi is raised at 10 by the on-delay. Losing the unit raises CommLoss with High priority, and a
// second lost call adds nothing. Hi stays active while lost. Recovery clears CommLoss, and the
// next reading of 70 clears Hi.
TEST(AlarmEngine, ALostUnitFreezesLimitAlarmsAndRaisesCommunicationLoss) {
    AlarmEngine engine;
    engine.setLimits(levelLimits(hi(80, 0, 10)));
    std::vector<AlarmJournalRow> out;
    engine.evaluate(kTank, levelRow(85), at(0), out);
    engine.evaluate(kTank, levelRow(85), at(10), out);
    ASSERT_EQ(hiTransitions(out), "Raised");
    out.clear();
    engine.setUnitLost(kTank, true, at(20), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key(), kComm);
    EXPECT_EQ(out[0].priority, AlarmPriority::High);
    // out is not cleared, so a size still of 1 shows that no row was added.
    engine.setUnitLost(kTank, true, at(21), out);
    EXPECT_EQ(out.size(), 1u) << "lost once";
    EXPECT_EQ(engine.alarm(kHi, at(30))->state, AlarmState::ActiveUnacknowledged)
        << "frozen, not cleared";
    out.clear();
    engine.setUnitLost(kTank, false, at(40), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].transition, AlarmTransition::Cleared);
    EXPECT_EQ(out[0].state, AlarmState::ReturnedUnacknowledged);
    out.clear();
    engine.evaluate(kTank, levelRow(70), at(41), out);
    EXPECT_EQ(hiTransitions(out), "Cleared");
}

// The Alarm2 bit raises once with source UnitBit and Medium priority. The same record adds nothing
// (out keeps size 1), and the falling bit appends Cleared.
TEST(AlarmEngine, UnitBitsAreRaisedAndClearedAsTheyChange) {
    AlarmEngine engine;
    std::vector<AlarmJournalRow> out;
    TankRecord r;
    r.Alarm1 = false;
    r.Alarm2 = true;
    engine.evaluate(kTank, r, at(0), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].condition, AlarmCondition::Alarm2);
    EXPECT_EQ(out[0].source, AlarmSource::UnitBit);
    EXPECT_EQ(out[0].priority, AlarmPriority::Medium);
    engine.evaluate(kTank, r, at(1), out);
    EXPECT_EQ(out.size(), 1u);
    r.Alarm2 = false;
    engine.evaluate(kTank, r, at(2), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].transition, AlarmTransition::Cleared);
}

// Empty TankLimits journal "Hi 80 -> -", with "-" for no limit, and leave limits() empty. The next
// evaluate clears the alarm even though 85 was above the old limit.
TEST(AlarmEngine, RemovingALimitClearsItsAlarm) {
    AlarmEngine engine;
    engine.setLimits(levelLimits(hi(80)));
    std::vector<AlarmJournalRow> out;
    engine.evaluate(kTank, levelRow(85), at(0), out);
    out.clear();
    engine.setTankLimits(kTank, TankLimits{}, "admin", at(1), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].transition, AlarmTransition::LimitsChanged);
    EXPECT_EQ(out[0].user, "admin");
    EXPECT_EQ(out[0].comment, "Hi 80 -> -");
    EXPECT_TRUE(engine.limits().empty());
    out.clear();
    engine.evaluate(kTank, levelRow(85), at(2), out);
    EXPECT_EQ(hiTransitions(out), "Cleared");
}

// One row per changed quantity in the order Level, Temperature, then capacity; changes within a
// quantity are joined with "; ". Setting the same limits again journals nothing.
TEST(AlarmEngine, LimitChangesAreJournaledPerQuantityWithTheUser) {
    AlarmEngine engine;
    std::vector<AlarmJournalRow> out;
    TankLimits t;
    t.capacity = 5000;
    t.of(AlarmQuantity::Temperature).hiHi = 60;
    t.of(AlarmQuantity::Level).lo = 10;
    t.of(AlarmQuantity::Level).deadband = 0.5;
    engine.setTankLimits(kTank, t, "root", at(0), out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].quantity, AlarmQuantity::Level);
    EXPECT_EQ(out[0].comment, "Lo - -> 10; Deadband 0 -> 0.5");
    EXPECT_EQ(out[1].quantity, AlarmQuantity::Temperature);
    EXPECT_EQ(out[2].comment, "Capacity - -> 5000");
    out.clear();
    engine.setTankLimits(kTank, t, "root", at(1), out);
    EXPECT_TRUE(out.empty()) << "nothing changed";
}

// Only the High-priority unacknowledged HiHi is due, first at exactly the interval. Empty at 3700
// and due again at 7200 shows that a returned alarm restarts its interval. Acknowledgement, or an
// interval of 0, stops it.
TEST(AlarmEngine, HighPriorityUnacknowledgedAlarmsAreDueForRenotification) {
    AlarmEngine engine;
    QuantityLimits q = hi(80);
    q.hiHi = 90;
    engine.setLimits(levelLimits(q));
    std::vector<AlarmJournalRow> out;
    engine.evaluate(kTank, levelRow(95), at(0), out);
    EXPECT_TRUE(engine.renotifyDue(at(3599), 3600).empty());
    auto due = engine.renotifyDue(at(3600), 3600);
    ASSERT_EQ(due.size(), 1u) << "the medium Hi is not";
    EXPECT_EQ(due[0].key, kHiHi);
    EXPECT_TRUE(engine.renotifyDue(at(3700), 3600).empty());
    EXPECT_EQ(engine.renotifyDue(at(7200), 3600).size(), 1u);
    engine.acknowledge(kHiHi, "ann", "", at(7300), out);
    EXPECT_TRUE(engine.renotifyDue(at(20000), 3600).empty());
    EXPECT_TRUE(engine.renotifyDue(at(20000), 0).empty()) << "0: never";
}

// LevelBelow has limits of its own: Level 100 has no limit, so only the LevelBelow row appears.
TEST(AlarmEngine, InterfaceQuantitiesHaveLimitsOfTheirOwn) {
    AlarmEngine engine;
    AlarmLimits limits;
    limits[kTank].of(AlarmQuantity::LevelBelow).hi = 3;
    engine.setLimits(limits);
    TankRecord r;
    r.Level = 100;
    r.LevelBelow = 4;
    std::vector<AlarmJournalRow> out;
    engine.evaluate(kTank, r, at(0), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].quantity, AlarmQuantity::LevelBelow);
}

// Keys read back from "tank:quantity:condition", with an empty quantity for None, up to the
// largest uint32 tank. Refused are missing or extra parts, a condition paired with the wrong kind
// of quantity, bad, negative or overflowing tank numbers, blanks and unknown quantity names.
TEST(AlarmTypes, KeysReadBackAndRefuseWhatNamesNoAlarm) {
    for (const AlarmKey& key :
         {kHi, kHiHi, kComm, AlarmKey{99, AlarmQuantity::None, AlarmCondition::Alarm4},
          AlarmKey{4294967295u, AlarmQuantity::VolumeAbove, AlarmCondition::LoLo}})
        EXPECT_EQ(alarmKeyFromText(alarmKeyText(key)), key) << alarmKeyText(key);
    EXPECT_EQ(alarmKeyText(kHi), "12:Level:Hi");
    EXPECT_EQ(alarmKeyText(kComm), "12::CommLoss");
    for (const char* text :
         {"", "12", "12:Level", "12::Hi", "12:Level:Alarm1", "x:Level:Hi", "-1:Level:Hi",
          "4294967296:Level:Hi", "12:Level:Hi:", "12::", "12:Level: Hi", "12:<b>:Hi"})
        EXPECT_FALSE(alarmKeyFromText(text)) << text;
    EXPECT_EQ(conditionWords(AlarmQuantity::Level, AlarmCondition::Hi), "Level High");
    EXPECT_EQ(conditionWords(AlarmQuantity::None, AlarmCondition::CommLoss), "Communication Lost");
}

// An empty text means the limits are valid. Equal Hi and HiHi, or equal Lo and LoLo, pass, while
// Lo equal to Hi, a negative deadband, an on-delay of 90000 s, capacity 0 and a NaN limit each
// name a problem.
TEST(AlarmLimits, ProblemsAreNamed) {
    QuantityLimits q;
    EXPECT_EQ(limitsProblem(q), "");
    q.hi = 80;
    q.hiHi = 80;
    q.lo = 10;
    q.loLo = 10;
    EXPECT_EQ(limitsProblem(q), "") << "HiHi may equal Hi, LoLo may equal Lo";
    q.lo = 80;
    EXPECT_NE(limitsProblem(q), "") << "Hi must be above Lo";
    q = {};
    q.hi = 80;
    q.deadband = -1;
    EXPECT_NE(limitsProblem(q), "");
    q.deadband = 0;
    q.onDelaySeconds = 90000;
    EXPECT_NE(limitsProblem(q), "");
    TankLimits t;
    t.capacity = 0;
    EXPECT_NE(limitsProblem(t), "");
    t.capacity = 100;
    t.of(AlarmQuantity::Volume).hi = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(limitsProblem(t), "Volume: a limit is not a number");
    TankLimits full;
    full.capacity = 200;
    // 50 of a 200 capacity is 50 / 200 * 100 = 25 percent; without a capacity there is no
    // percentage.
    EXPECT_EQ(fillPercent(full, 50.0), 25.0);
    EXPECT_FALSE(fillPercent(TankLimits{}, 50.0));
}

} // namespace
