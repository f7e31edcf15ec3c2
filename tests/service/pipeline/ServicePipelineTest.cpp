// The collector's receive pipeline on its own: frames in, with an injected clock; saved frames,
// relayed blocks, the table of current values, history rows, alarm mails and log lines out.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "DateTime.h"
#include "FakeLine.h"
#include "Files.h"
#include "FrameBuilder.h"
#include "RecordingLog.h"
#include "ServicePipeline.h"
#include "TankTableFile.h"

using namespace lw;
using lw::sim::buildReply;
using lw::sim::TankValues;
using lw::sim::UnitValues;
using lw::sim::withBadCrc;
using lw::test::FakeLine;
using lw::test::LogLine;
using lw::test::readFile;
using lw::test::RecordingLog;
using lw::test::TempDir;
using lw::test::writeFile;

namespace {

// Stands in for the service around the pipeline: each call is noted in `events` in the order it
// came, and forwarded blocks, tank updates and mails are kept for the tests to check. tankList
// throws while `list` is unset; the test without a tank list shows the pipeline logs that per tank
// and goes on.
class FakeHooks final : public ServicePipelineHooks {
public:
    // Always claims the signal test was answered. Its "answer" entry lets a test check that it
    // comes before the relay.
    bool answerSignalTest(const FrameBuffer&) override {
        events.push_back("answer");
        return true;
    }
    // The span does not own its bytes, so they are copied out before the pipeline can reuse its
    // buffer.
    void forward(std::span<const uint8_t, kBufferSize> block) override {
        events.push_back("forward");
        forwarded.emplace_back(block.begin(), block.end());
    }
    const TankTable& tankList() override {
        if (!list)
            throw std::runtime_error("no tank list");
        return *list;
    }
    void SendAlarmEmail(const AlarmEmailArgs& args, std::string_view) override {
        mails.push_back(args);
    }
    // Only the latest update is kept: its IDs and time replace those of any earlier call.
    void tanksUpdated(const UpdatedTanks& u) override {
        events.push_back("updated unit " + std::to_string(u.unitAddress) + " type " +
                         std::to_string(u.dispType));
        updatedIds.assign(u.tankIds.begin(), u.tankIds.end());
        updatedAt = u.time;
    }

    // Empty by default, which makes tankList throw.
    std::optional<TankTable> list;
    std::vector<uint32_t> updatedIds;
    double updatedAt = 0;
    std::vector<std::string> events;
    std::vector<std::vector<uint8_t>> forwarded;
    std::vector<AlarmEmailArgs> mails;
};

// A one-tank unit of display type 0 whose address is the ID cut to 8 bits. Its level comes back as
// tenths: the default 1234 is read as 123.4.
UnitValues r200(uint32_t id, uint32_t level = 1234, uint16_t alarms = 0) {
    UnitValues u;
    u.address = static_cast<uint8_t>(id);
    u.dispType = 0;
    u.alarms = alarms;
    u.tanks = {TankValues{.id = id, .level = level, .volume = 500}};
    return u;
}

// Counts newline characters, so a file holding a header and one row, each ended by CRLF, gives 2.
int countLines(const std::filesystem::path& p) {
    const std::string text = readFile(p);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Members are built in the order they are declared. The clock, log and hooks therefore exist
// before the pipeline, and the line and pipeline exist before the poller that takes them.
class Pipeline : public ::testing::Test {
protected:
    // Frames go in through the poller rather than straight to the pipeline, so the poller's own
    // handling of replies and time-outs applies to them.
    void receive(const std::vector<uint8_t>& frame) { poller.receive(frame); }
    // A 24-register reply is the short form; the tests pass 48 for a long R300 reply.
    void receive(const UnitValues& unit, int registers = 24) {
        receive(buildReply(unit, registers));
    }
    // Seconds later by the injected clock; the receive timeout has passed meanwhile.
    void later(double seconds) {
        // The clock moves first, then the poller's timer handler runs, so that handler sees the
        // time as already passed.
        clock.advanceSeconds(seconds);
        poller.Timer2Timer();
    }
    // The date part is the fixture clock's day. No test moves the clock by more than about a
    // minute, so it never leaves that day.
    std::filesystem::path history(uint32_t id) const {
        return dir / ("2024Mar05-" + std::to_string(id) + ".txt");
    }
    // Loads LastData.txt the way a restart would, with whole IDs, so tests see what would be
    // carried over.
    TankTable savedTable() const {
        TankTable t;
        loadTankTable(t, dir / "LastData.txt", Formats::enUS(), TankIds::Whole);
        return t;
    }

    const TempDir dir{"pipeline"};
    // The subject of the alarm mail below relies on this start time: "3/5/2024 10:00:00 AM".
    ManualClock clock{encodeDateTime({2024, 3, 5, 10, 0, 0, 0})};
    RecordingLog log;
    FakeHooks hooks;
    ServicePipeline pipeline{dir, Formats::enUS(), clock, log, hooks};
    FakeLine line;
    Poller poller{line, pipeline, clock};
};

} // namespace

TEST_F(Pipeline, AcceptedFrameIsStampedSavedAndRelayedThenStored) {
    // An R300 ID beyond 16 bits is saved under its low 16 bits; its tanks keep their full IDs.
    UnitValues r300;
    r300.address = 9;
    r300.dispType = 4;
    // The signal-test function makes the pipeline call answerSignalTest and log "Testing Wireless
    // Signal Strength.".
    r300.function = kFunctionSignalTest;
    r300.tanks = {TankValues{.id = 65536 + 3, .level = 25000}, TankValues{.id = 70000}};
    // 65536 + 3 = 65539, whose low 16 bits are 3; that is why the block is saved as
    // LastData-3.bin.
    receive(r300, 48);

    ASSERT_EQ(hooks.forwarded.size(), 1u);
    // Publishers hear of the tanks once their rows are up to date.
    EXPECT_EQ((hooks.events),
              (std::vector<std::string>{"answer", "forward", "updated unit 9 type 4"}));
    EXPECT_EQ(hooks.updatedIds, (std::vector<uint32_t>{65539, 70000}));
    EXPECT_EQ(hooks.updatedAt, clock.now());
    const std::string saved = readFile(dir / "LastData-3.bin");
    // The saved file must equal the forwarded block, so the block is kBufferSize bytes long: 255.
    ASSERT_EQ(saved.size(), 255u);
    EXPECT_EQ(saved, std::string(hooks.forwarded[0].begin(), hooks.forwarded[0].end()));
    FrameBuffer rx;
    std::memcpy(rx.block(), saved.data(), kBufferSize);
    // The block carries the receive time stamped into it, and blockTime reads it back.
    EXPECT_EQ(blockTime(rx), clock.now());
    EXPECT_TRUE(log.has("Testing Wireless Signal Strength.", 1));

    const TankTable table = savedTable();
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[0].ID, "65539");
    // 25000 is stored as 250.0.
    EXPECT_EQ(table[0].Level, 250.0);
    EXPECT_EQ(table[0].DateTime, clock.now()); // the time of its history row
    // The DispType is not set from the reply here.
    EXPECT_FALSE(table[0].DispType);           // learned by polling only
    EXPECT_EQ(table[1].ID, "70000");
    EXPECT_EQ(countLines(history(65539)), 2); // header and one row
    EXPECT_EQ(countLines(history(70000)), 2);
}

TEST_F(Pipeline, FrameFailingItsCheckIsLoggedAndGoesNowhere) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        std::vector<LogLine> expected;
    };
    UnitValues r300 = r200(9);
    r300.dispType = 16;
    // Corrupted where it tells a short reply from a long one: its byte count.
    std::vector<uint8_t> longByteCount = buildReply(r300, 24);
    // 0x60 is 96 bytes, twice 48 registers: the byte count of a short reply now claims a long one.
    longByteCount[2] = 0x60;
    // An R200 frame logs one level-0 line, "CRC Error.". An R300 frame logs DATE= at level 1 and
    // then "CRC Error!", at level 0 for a short reply and at level 1 for a long one, even one that
    // only claims to be long.
    const Case cases[] = {
        {"R200", withBadCrc(buildReply(r200(5), 24)), {{"CRC Error.", 0}}},
        {"short R300", withBadCrc(buildReply(r300, 24)), {{"DATE=", 1}, {"CRC Error!", 0}}},
        {"short R300, byte count hit", longByteCount, {{"DATE=", 1}, {"CRC Error!", 0}}},
        {"long R300", withBadCrc(buildReply(r300, 48)), {{"DATE=", 1}, {"CRC Error!", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so only that case's lines are counted.
        log.lines.clear();
        receive(c.frame);
        // The clock has not moved when this runs.
        poller.Timer2Timer(); // the line falls idle
        std::vector<LogLine> errors;
        for (const LogLine& l : log.lines)
            if (l.text.starts_with("DATE=") || l.text.starts_with("CRC Error"))
                errors.push_back(l);
        ASSERT_EQ(errors.size(), c.expected.size());
        for (size_t i = 0; i < errors.size(); ++i) {
            std::string expected = c.expected[i].text;
            if (expected == "DATE=")
                expected += formatDateTime(clock.now(), Formats::enUS());
            EXPECT_EQ(errors[i].text, expected);
            EXPECT_EQ(errors[i].level, c.expected[i].level) << expected;
        }
        // Lets the receive time-out pass, so the next case's frame is not judged together with
        // this one.
        later(1.5);
    }
    EXPECT_TRUE(hooks.forwarded.empty());
    EXPECT_TRUE(pipeline.LastData().size() == 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "LastData-5.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "LastData-9.bin"));

    // After the timeout the next good frame is taken.
    receive(r200(5));
    EXPECT_EQ(hooks.forwarded.size(), 1u);
}

TEST_F(Pipeline, RequestsAreLoggedAfterWhatTheLastReplyLeft) {
    // The poll order is unit 9, then unit 5.
    poller.PollTanks().load("9\r\n5\r\n");
    poller.pollNext();
    UnitValues r300 = r200(9);
    r300.dispType = 16;
    std::vector<uint8_t> longByteCount = buildReply(r300, 24);
    longByteCount[2] = 0x60;
    // The reply to unit 9 is broken, but its error lines show only when the next poll goes out.
    // They come before the two refused writes and before the poll line for unit 5.
    receive(longByteCount);
    // The fake line refuses the next two writes, and each refusal gives a "PutChar Error".
    line.refused = 2;
    log.lines.clear();
    poller.pollNext();
    const std::string now = formatDateTime(clock.now(), Formats::enUS());
    EXPECT_EQ(log.lines, (std::vector<LogLine>{{"DATE=" + now, 1},
                                               {"CRC Error!", 0},
                                               {"PutChar Error", 0},
                                               {"PutChar Error", 0},
                                               {"DATE=" + now + " Poll ID 5", 2}}));
}

TEST_F(Pipeline, UnchangedTankGetsAHistoryRowOnlyAfter58Seconds) {
    receive(r200(5));
    const double first = clock.now();
    // 30 s with the same values brings no row, and the table keeps the time of the first row.
    later(30);
    receive(r200(5));
    EXPECT_EQ(countLines(history(5)), 2);
    EXPECT_EQ(savedTable()[0].DateTime, first);

    // 30 + 29 = 59 s since the last row, past 58, so a row is written and the table takes the new
    // time.
    later(29); // 59 s after the last row
    receive(r200(5));
    EXPECT_EQ(countLines(history(5)), 3);
    EXPECT_EQ(savedTable()[0].DateTime, clock.now());

    later(1); // a change writes at once
    // A level of 1240 against 1234 is a change, so it is written although only 1 s has passed.
    receive(r200(5, 1240));
    EXPECT_EQ(countLines(history(5)), 4);
}

TEST_F(Pipeline, RowDateTimeFromAnEarlierRunTimesTheNextHistoryRow) {
    TankRecord kept;
    kept.ID = "5";
    kept.Level = 123.4;
    kept.Volume = 500;
    // DateTime counts in days, so 10 s is 10.0 / 86400.
    kept.DateTime = clock.now() - 10.0 / 86400;
    saveTankTable(TankTable({kept}), dir / "LastData.txt", Formats::enUS());
    pipeline.loadLastData();
    receive(r200(5)); // alarms are new to the row: that alone writes a row
    EXPECT_EQ(countLines(history(5)), 2);
    later(30);
    receive(r200(5));
    // The row written just before is only 30 s old, so no row is added.
    EXPECT_EQ(countLines(history(5)), 2);
}

TEST_F(Pipeline, TankWithBadStatusKeepsSharedValuesButIsNotSavedMailedOrLogged) {
    hooks.list = TankTable();
    UnitValues faulty = r200(5, 1234, 0x1);
    faulty.input1 = 42;
    // A status of 2 on the tank is what stops the save, the mail and the log line.
    faulty.tanks[0].status = 2;
    receive(faulty);
    // Status, inputs and alarm bits are still stored. The level is left unset.
    EXPECT_EQ(pipeline.LastData()[0].Status, 2);
    EXPECT_EQ(pipeline.LastData()[0].Input1, 42.0);
    EXPECT_EQ(pipeline.LastData()[0].Alarm1, true);
    EXPECT_FALSE(pipeline.LastData()[0].Level);
    EXPECT_TRUE(hooks.mails.empty());
    EXPECT_FALSE(std::filesystem::exists(history(5)));
    EXPECT_FALSE(std::filesystem::exists(dir / "LastData.txt"));

    // The alarm is stored already: the good frame that follows reports nothing.
    later(2);
    receive(r200(5, 1234, 0x1));
    EXPECT_TRUE(hooks.mails.empty());
    EXPECT_EQ(savedTable()[0].Level, 123.4);
}

TEST_F(Pipeline, AlarmChangeMailNamesTheTankFromTheTankList) {
    TankRecord named;
    named.ID = "5";
    named.TankName = "Diesel";
    TankRecord other;
    other.ID = "8";
    // The named tank is second in the list, so the match is by ID and not by position.
    hooks.list = TankTable({other, named});

    receive(r200(5)); // a new tank: every alarm counts as changed
    ASSERT_EQ(hooks.mails.size(), 1u);
    EXPECT_EQ(hooks.mails[0].Name, "Diesel");
    EXPECT_EQ(hooks.mails[0].Subject, "Diesel Alarm Change - 3/5/2024 10:00:00 AM");
    EXPECT_EQ(hooks.mails[0].Level, "123.4");
    EXPECT_EQ(hooks.mails[0].Alarm1, "False");
    // "8 5" and "5 5" are one line for each list row compared with the received ID, in list order.
    EXPECT_EQ(log.atLevel(1),
              (std::vector<std::string>{"Serial Data Received on COM1.", "Save LastData.",
                                        "Save Data.", "8 5", "5 5", "LastDataSave"}));

    later(1);
    // 0x4 is bit 2, the third alarm, so Alarm3 reads "True".
    receive(r200(5, 1234, 0x4));
    receive(r200(6));
    ASSERT_EQ(hooks.mails.size(), 3u);
    EXPECT_EQ(hooks.mails[1].Alarm3, "True");
    // Unit 6 is not in the list, so the mail gets this name as spelled.
    EXPECT_EQ(hooks.mails[2].Name, "Unkown Tank");
}

TEST_F(Pipeline, WithoutTankListEachTankLogsItsFrameKindsErrorAndTheTableIsStillSaved) {
    struct Case {
        const char* name;
        int dispType;
        int registers;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"R200 single", 0, 24, {"ERROR: Alarm Change: R200"}},
        {"R200 dual", 1, 24, {"ERROR: Alarm Change: R200", "ERROR: Alarm Change: R200D"}},
        // The short reply holds no status for the second tank: its row waits for a long one.
        {"R300 short dual", 4, 24, {"ERROR: Alarm Change: R300"}},
        {"R300 long quad",
         12,
         48,
         {"ERROR: Alarm Change: R300S", "ERROR: Alarm Change: R300D", "ERROR: Alarm Change: R300T",
          "ERROR: Alarm Change: R300D"}},
    };
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        UnitValues u;
        u.dispType = c.dispType;
        // The dual R300 in a short reply is built with two tanks but logs one error line. In every
        // other case there is one tank for each expected line.
        const int tanks = c.dispType == 4 ? 2 : static_cast<int>(c.errors.size());
        for (int i = 0; i < tanks; ++i)
            u.tanks.push_back(TankValues{.id = ++id});
        receive(u, c.registers);
        later(2);
        EXPECT_EQ(log.atLevel(0), c.errors);
        // IDs start at 101, so id - 100 is the number of tanks made so far, and each of them has a
        // row.
        EXPECT_EQ(pipeline.LastData().size(), static_cast<int>(id - 100));
    }
    EXPECT_EQ(savedTable().size(), static_cast<int>(id - 100));
    EXPECT_TRUE(hooks.mails.empty());
}

TEST_F(Pipeline, ShortR300ReplyThatTeachesATypeIsDropped) {
    poller.PollTanks().load("9");
    UnitValues u = r200(9);
    u.dispType = 16;
    // The first reply teaches unit 9 type 16 and is dropped. The same reply again is relayed.
    receive(u);
    EXPECT_TRUE(log.has("Modify Tank 9 Display Type = 16", 1));
    EXPECT_EQ(poller.PollTanks().learnedType(9), 16);
    EXPECT_TRUE(hooks.forwarded.empty());
    receive(u);
    EXPECT_EQ(hooks.forwarded.size(), 1u);
}

TEST_F(Pipeline, LastDataFileAtStartUp) {
    // Missing: written empty.
    pipeline.loadLastData();
    EXPECT_TRUE(log.has("LastDataSave", 2));
    EXPECT_EQ(countLines(dir / "LastData.txt"), 1);

    // Corrupt: the rows before the fault stay, the next save keeps them, and the file as it
    // was is kept beside it for the rows after the fault.
    const std::string damaged = "ID\tLevel\r\n7\t1.5\r\n8\tlots\r\n9\t2\r\n";
    writeFile(dir / "LastData.txt", damaged);
    // "lots" at the row for ID 8 is where loading stops. Row 7 is kept, rows 8 and 9 are not, and
    // two level-0 lines are logged.
    pipeline.loadLastData();
    EXPECT_EQ(log.atLevel(0).size(), 2u);
    EXPECT_EQ(readFile(dir / "LastData.txt.damaged"), damaged);
    receive(r200(5));
    const TankTable table = savedTable();
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[0].ID, "7");
    EXPECT_EQ(table[0].Level, 1.5);
    EXPECT_EQ(table[1].ID, "5");
}

TEST_F(Pipeline, HeaderlessOrIdlessRowsAreNotCarriedForward) {
    // Without its header the first row would name the columns and the others load empty: the
    // file is kept aside and the table starts empty.
    const std::string headerless = "7\t\t0\t1.5\r\n8\t\t0\t2.5\r\n9\t\t0\t3.5\r\n";
    writeFile(dir / "LastData.txt", headerless);
    pipeline.loadLastData();
    EXPECT_EQ(readFile(dir / "LastData.txt.damaged"), headerless);
    EXPECT_TRUE(
        log.has("ERROR: LastData.txt: line 1: the header line names no column of this table", 0));
    EXPECT_EQ(pipeline.LastData().size(), 0);

    // Rows with no ID can never match a tank.
    writeFile(dir / "LastData.txt", "ID\tLevel\r\n\t1\r\n7\t1.5\r\n\t\r\n");
    ServicePipeline restarted{dir, Formats::enUS(), clock, log, hooks};
    restarted.loadLastData();
    EXPECT_TRUE(log.has("LastData.txt: 2 rows without an ID dropped.", 0));
    ASSERT_EQ(restarted.LastData().size(), 1);
    EXPECT_EQ(restarted.LastData()[0].ID, "7");
}

TEST_F(Pipeline, SixDigitTankIdsSurviveARestart) {
    // Type-16 levels come back in hundredths: 1100 gives 11 and 2100 gives 21.
    const auto r300 = [](uint8_t address, uint32_t id, uint32_t level) {
        UnitValues u;
        u.address = address;
        u.dispType = 16;
        u.tanks = {TankValues{.id = id, .level = level}};
        return buildReply(u, 24);
    };
    pipeline.loadLastData();
    receive(r300(1, 123456, 1000));
    later(2);
    receive(r300(2, 12345, 2000));
    later(2);

    // A fresh pipeline and poller over the same folder stand for a restart. The six-digit ID must
    // load back unchanged and match its tank.
    ServicePipeline restarted{dir, Formats::enUS(), clock, log, hooks};
    Poller restartedPoller{line, restarted, clock};
    restarted.loadLastData();
    restartedPoller.receive(r300(1, 123456, 1100));
    restartedPoller.Timer2Timer();
    restartedPoller.receive(r300(2, 12345, 2100));
    const TankTable table = savedTable();
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[0].ID, "123456");
    EXPECT_EQ(table[0].Level, 11);
    EXPECT_EQ(table[1].ID, "12345");
    EXPECT_EQ(table[1].Level, 21);
}

TEST_F(Pipeline, FailedSavesAreLoggedAndReceptionGoesOn) {
    // A folder where the files should be: neither can be replaced.
    std::filesystem::create_directories(dir / "LastData.txt");
    std::filesystem::create_directories(dir / "LastData-5.bin");
    receive(r200(5));
    later(2);
    receive(r200(5, 999));
    EXPECT_EQ(hooks.forwarded.size(), 2u);
    EXPECT_EQ(pipeline.LastData()[0].Level, 99.9);
    const auto errors = log.atLevel(0);
    // Two of each kind, one for each received frame: each save is tried again and fails again.
    EXPECT_EQ(
        std::count_if(errors.begin(), errors.end(),
                      [](const std::string& e) { return e.starts_with("ERROR: LastData.txt"); }),
        2);
    EXPECT_EQ(
        std::count_if(errors.begin(), errors.end(),
                      [](const std::string& e) { return e.starts_with("ERROR: LastData-5.bin"); }),
        2);
}

TEST_F(Pipeline, StaleTemporaryFilesOfOurOwnAreRemoved) {
    // Ours start with a dot and end in ".tmp" followed by numbers. A name without the dot, with
    // another suffix, or naming the monitor's files is left alone.
    const std::vector<std::string> ours{".LastData-3.bin.tmp999-0-0", ".LastData.txt.tmp1-2-3"};
    // The monitor's files may be in the middle of a save; other names are not ours at all.
    const std::vector<std::string> others{".LiveData.txt.tmp5-0-0", ".Email.txt.tmp5-1-0",
                                          "LastData.txt.tmp1-2-3", ".LastData-3.bin.swp"};
    for (const auto& name : ours)
        writeFile(dir / name, "x");
    for (const auto& name : others)
        writeFile(dir / name, "x");
    pipeline.removeStaleTempFiles();
    for (const auto& name : ours)
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    for (const auto& name : others)
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_TRUE(log.has("Removed 2 stale temporary files.", 1));
}
