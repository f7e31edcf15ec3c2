// The live feed on its own: what it tells once per frame, however many tanks the frame carries,
// and the history rows of the port's owner in real files.

#include "LiveFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "CodeTables.h"
#include "DateTime.h"
#include "Files.h"
#include "FrameBuilder.h"
#include "PollList.h"

using namespace lw;
using lw::test::readFile;
using lw::test::TempDir;

namespace {

constexpr double kSecond = 1.0 / 86400;
const double t0 = encodeDateTime({2026, 12, 9, 14, 5, 9});

TankTable tanks(const std::vector<std::string>& ids) {
    std::vector<TankRecord> rows;
    for (const std::string& id : ids) {
        TankRecord r;
        r.ID = id;
        rows.push_back(r);
    }
    return TankTable(std::move(rows));
}

class LiveFeedTest : public ::testing::Test {
protected:
    void feed(const sim::UnitValues& u, FrameSource source = FrameSource::Serial) {
        const int registers = registerCountFor(u.dispType);
        std::vector<uint8_t> frame = sim::buildReply(u, registers);
        if (source == FrameSource::Relayed)
            frame = sim::relayBlock(frame, clock.now());
        live.NewTankData(FrameBuffer::fromBytes(frame), registers, source);
    }
    // Rows below the header of a tank's history file of the day.
    long rows(uint32_t tankId, const Formats& f = Formats::enUS()) const {
        const std::string text = readFile(HistoryFile(dir, f).path(tankId, clock.now()));
        return std::max(0L, static_cast<long>(std::count(text.begin(), text.end(), '\n')) - 1);
    }

    TempDir dir{"lw-feed"};
    ManualClock clock{t0};
    TankTable table;
    bool editing = false;
    LiveFeed live{table, clock, dir, Formats::enUS(), [this] { return editing; }};
};

sim::UnitValues quad(uint8_t address, uint32_t level) {
    sim::UnitValues u;
    u.address = address;
    u.dispType = disptype::R300Q;
    for (uint32_t k = 1; k <= 4; ++k)
        u.tanks.push_back({.id = address * 100u + k, .level = level + k, .volume = 10 * level});
    return u;
}

sim::UnitValues dual(uint32_t levelOfThree, uint32_t levelOf1003) {
    sim::UnitValues u;
    u.address = 3;
    u.dispType = disptype::R200D;
    u.tanks = {{.id = 3, .temperature = 20, .level = levelOfThree, .volume = 2 * levelOfThree},
               {.id = 1003, .temperature = 21, .level = levelOf1003, .volume = 2 * levelOf1003}};
    return u;
}

} // namespace

TEST_F(LiveFeedTest, AFrameOfFourTanksIsPostedOnceAndATypeChangeIsToldOnceBeforeIt) {
    table = tanks({"501", "502", "503", "504", "9"});
    std::vector<std::string> events;
    std::set<int> written;
    QObject::connect(&live, &LiveFeed::fieldWritten, [&](int row, TankField) {
        written.insert(row);
        events.push_back("field");
    });
    QObject::connect(&live, &LiveFeed::displayTypeChanged, [&] { events.push_back("type"); });
    QObject::connect(&live, &LiveFeed::rowsPosted, [&] { events.push_back("posted"); });
    int details = 0;
    QObject::connect(&live, &LiveFeed::detailLine, [&] { ++details; });
    const auto count = [&](const std::string& e) { return std::ranges::count(events, e); };

    // Four rows learn their display type in one frame.
    feed(quad(5, 1000));
    EXPECT_EQ(written, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(count("type"), 1);
    EXPECT_EQ(count("posted"), 1);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ((std::vector<std::string>(events.end() - 2, events.end())),
              (std::vector<std::string>{"type", "posted"}))
        << "after the frame's last field, the poll list before the save";

    events.clear();
    feed(quad(5, 1001));
    EXPECT_EQ(count("type"), 0) << "the types are known now";
    EXPECT_EQ(count("posted"), 1);
    EXPECT_EQ(events.back(), "posted");

    // A unit none of whose tanks has a row: shown in the Detail window, nothing posted.
    events.clear();
    details = 0;
    feed(quad(6, 1000));
    EXPECT_TRUE(events.empty());
    EXPECT_GT(details, 0);

    editing = true;
    feed(quad(5, 1002));
    EXPECT_TRUE(events.empty()) << "a frame during an edit is lost";
}

TEST_F(LiveFeedTest, ThePortsOwnerWritesHistoryRowsPerTankOnAChangeOrAfter58Seconds) {
    table = tanks({"3", "1003"});
    int alarms = 0;
    QObject::connect(&live, &LiveFeed::alarmChanged, [&] { ++alarms; });

    feed(dual(100, 200));
    EXPECT_EQ(rows(3), 1);
    EXPECT_EQ(rows(1003), 1);
    EXPECT_EQ(alarms, 2) << "each tank's alarms seen for the first time";

    clock.advanceSeconds(10);
    feed(dual(100, 200));
    EXPECT_EQ(rows(3), 1);
    EXPECT_EQ(rows(1003), 1);

    clock.advanceSeconds(5); // t0 + 15 s: one tank changed
    feed(dual(101, 200));
    EXPECT_EQ(rows(3), 2);
    EXPECT_EQ(rows(1003), 1);

    clock.advanceSeconds(44); // t0 + 59 s: due for the tank unchanged since t0 only
    feed(dual(101, 200));
    EXPECT_EQ(rows(3), 2);
    EXPECT_EQ(rows(1003), 2);

    // Relayed frames are the service's to write.
    clock.advanceSeconds(120);
    feed(dual(150, 250), FrameSource::Relayed);
    EXPECT_EQ(rows(3), 2);
    EXPECT_EQ(rows(1003), 2);
    EXPECT_EQ(alarms, 2);

    // New formats: the day's file by the new month name, values with the new separator.
    live.setFormats(Formats::commaDecimal());
    clock.advanceSeconds(1);
    feed(dual(151, 250));
    const std::string german = readFile(dir.path() / "2026Dez09-3.txt");
    EXPECT_NE(german.find("\t15,1\t"), std::string::npos) << german;
    EXPECT_EQ(rows(3), 2) << "the English file is left as it was";
}
