#include "LinkHealth.h"

#include <gtest/gtest.h>

#include "CodeTables.h"
#include "DateTime.h"
#include "FrameBuilder.h"

using namespace lw;

namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kT0 = 46000.5; // noon of a day in 2025

std::vector<std::string> ids(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

std::vector<PolledUnit> units(std::initializer_list<PolledUnit> list) {
    return {list.begin(), list.end()};
}

} // namespace

TEST(LinkHealth, AUnitIsLostAfterItsMissesInARowOnceAndRestoredByItsNextReply) {
    LinkHealth h; // three misses in a row
    const auto list = units({{3, ids({"3"})}, {12, ids({"9012"})}});
    h.setUnits(list);
    double t = kT0;
    // Unit 3 answers within 80 ms and then 120 ms; unit 12 never does.
    EXPECT_FALSE(h.requestSent(3, t));
    EXPECT_FALSE(h.replyAccepted(3, t + 0.08 * kSecond, ids({"3"})));
    std::vector<LinkEvent> events;
    for (int round = 0; round < 4; ++round) {
        if (auto e = h.requestSent(12, t += kSecond))
            events.push_back(*e);
        if (auto e = h.requestSent(3, t += kSecond))
            events.push_back(*e);
        if (round == 0)
            h.replyAccepted(3, t + 0.12 * kSecond, ids({"3"}));
    }
    // The miss of unit 12 is counted when the next request goes out: lost at its third.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, LinkEvent::Kind::Lost);
    EXPECT_EQ(events[0].unit.address, 12);
    EXPECT_EQ(events[0].unit.tanks, ids({"9012"}));
    EXPECT_EQ(events[0].unit.consecutiveMisses, 3);
    EXPECT_EQ(linkEventText(events[0]), "Communication lost with unit 12 (tanks 9012).");

    const UnitHealth& three = *h.unit(3);
    EXPECT_EQ(three.state, UnitState::Ok);
    EXPECT_EQ(three.consecutiveMisses, 2);
    EXPECT_EQ(three.polls, 5u);
    EXPECT_EQ(three.replies, 2u);
    EXPECT_NEAR(three.replyMsMean, 100, 0.01);
    EXPECT_NEAR(three.replyMsMax, 120, 0.01);
    EXPECT_EQ(h.unit(12)->misses, 4u);
    EXPECT_EQ(h.unit(12)->state, UnitState::Lost);
    EXPECT_EQ(h.awaiting(), 3);

    // Unit 12 answers again: one Restored event, its run of misses ends, its tanks grow.
    h.requestSent(12, t += kSecond);
    const auto restored = h.replyAccepted(12, t + 0.1 * kSecond, ids({"9012", "10012"}));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->kind, LinkEvent::Kind::Restored);
    EXPECT_EQ(restored->unit.state, UnitState::Ok);
    EXPECT_EQ(restored->unit.consecutiveMisses, 0);
    EXPECT_EQ(restored->unit.tanks, ids({"9012", "10012"}));
    EXPECT_EQ(restored->unit.lastReply, t + 0.1 * kSecond);
    EXPECT_EQ(linkEventText(*restored), "Communication restored with unit 12.");
    EXPECT_FALSE(h.replyAccepted(12, t + kSecond, ids({"9012"})));
}

TEST(LinkHealth, TimeOutsLateRepliesCrcErrorsAndTheLostLimit) {
    LinkHealth h(2);
    h.setUnits(units({{5, {}}}));
    h.requestSent(5, kT0);
    EXPECT_EQ(h.awaiting(), 5);
    EXPECT_FALSE(h.replyTimedOut()); // the first miss
    EXPECT_EQ(h.awaiting(), std::nullopt);
    EXPECT_FALSE(h.replyTimedOut()); // nothing awaited: no second miss
    EXPECT_EQ(h.unit(5)->misses, 1u);

    // A reply after its time-out counts as a reply without a time, and ends the run of misses.
    h.replyAccepted(5, kT0 + kSecond, ids({"5"}));
    EXPECT_EQ(h.unit(5)->replies, 1u);
    EXPECT_EQ(h.unit(5)->timedReplies, 0u);
    EXPECT_EQ(h.unit(5)->consecutiveMisses, 0);
    EXPECT_EQ(h.unit(5)->state, UnitState::Ok);

    // CRC errors are counted by the frame's address byte; other addresses are not counted.
    h.crcError(5);
    h.crcError(77);
    h.replyAccepted(77, kT0, ids({"77"}));
    EXPECT_EQ(h.unit(5)->crcErrors, 1u);
    EXPECT_EQ(h.unit(77), nullptr);

    // With the limit at 0 a unit is never lost, though its misses are counted.
    h.setLostAfter(0);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(h.requestSent(5, kT0 + i * kSecond));
    EXPECT_EQ(h.unit(5)->consecutiveMisses, 4);
    EXPECT_EQ(h.unit(5)->state, UnitState::Ok);
    h.setLostAfter(2);
    EXPECT_EQ(h.replyTimedOut()->kind, LinkEvent::Kind::Lost);
}

TEST(LinkHealth, ANewPollListKeepsTheCountersOfTheUnitsStillPolled) {
    LinkHealth h;
    h.setUnits(units({{1, ids({"1"})}, {2, ids({"2"})}}));
    h.requestSent(2, kT0);
    h.replyAccepted(2, kT0, ids({"2", "1002"}));
    h.requestSent(1, kT0);
    const uint64_t before = h.generation();

    h.setUnits(units({{7, ids({"7"})}, {2, ids({"9002"})}}));
    EXPECT_GT(h.generation(), before);
    ASSERT_EQ(h.units().size(), 2u);
    EXPECT_EQ(h.units()[0].address, 7);
    EXPECT_EQ(h.units()[0].state, UnitState::Unknown);
    EXPECT_EQ(h.units()[1].replies, 1u);
    EXPECT_EQ(h.units()[1].tanks, ids({"9002", "2", "1002"}));
    // Unit 1 is no longer polled: its unanswered request is no miss of anyone.
    EXPECT_EQ(h.awaiting(), std::nullopt);

    const uint64_t same = h.generation();
    h.setUnits(units({{7, ids({"7"})}, {2, ids({"9002"})}}));
    EXPECT_EQ(h.generation(), same);
}

TEST(LinkHealth, AFramesTankIdsInSlotOrder) {
    sim::UnitValues dual;
    dual.address = 2;
    dual.dispType = disptype::R200D;
    dual.tanks.resize(2);
    dual.tanks[0].id = 21;
    dual.tanks[1].id = 22;
    EXPECT_EQ(frameTankIds(FrameBuffer::fromBytes(sim::buildReply(dual, 24)), 24),
              ids({"21", "22"}));

    sim::UnitValues quad;
    quad.address = 9;
    quad.dispType = disptype::R300Q;
    for (uint32_t id : {123456u, 9009u, 3u, 4u}) {
        quad.tanks.emplace_back();
        quad.tanks.back().id = id;
    }
    EXPECT_EQ(frameTankIds(FrameBuffer::fromBytes(sim::buildReply(quad, 48)), 48),
              ids({"123456", "9009", "3", "4"}));
}

TEST(LinkHealth, StateTexts) {
    EXPECT_EQ(unitStateText(UnitState::Unknown), "Unknown");
    EXPECT_EQ(unitStateText(UnitState::Ok), "OK");
    EXPECT_EQ(unitStateText(UnitState::Lost), "Lost");
}

TEST(StaleRows, ARowIsStaleOnceItsLastUpdateIsOlderThanTheLimit) {
    const double now = encodeDateTime({2026, 12, 9, 14, 5, 9, 0});
    TankRecord row;
    EXPECT_FALSE(isStale(row, now, 30)) << "never updated: nothing to be stale";
    row.DateTime = now - 31.0 / 86400;
    EXPECT_NEAR(*rowAgeSeconds(row, now), 31, 1e-6);
    EXPECT_TRUE(isStale(row, now, 30));
    EXPECT_FALSE(isStale(row, now, 40));
    EXPECT_FALSE(isStale(row, now, 0)) << "0 turns it off";

    // Three sweeps, at least 30 s; a stored limit as it is.
    EXPECT_EQ(staleAfterSeconds(-1, 5000), 30);
    EXPECT_EQ(staleAfterSeconds(-1, 20000), 60);
    EXPECT_EQ(staleAfterSeconds(-1, 20001), 61);
    EXPECT_EQ(staleAfterSeconds(10, 20000), 10);
    EXPECT_EQ(staleAfterSeconds(0, 20000), 0);
}
