// The collector as a process on an emulated serial line: what it stores, logs and relays, and
// how it keeps going when its port, settings or files misbehave.

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <sys/stat.h>

#include "FrameBuffer.h"
#include "RelayBlock.h"
#include "ServiceProcess.h"

using namespace lw;
using namespace lw::test;

namespace {

// Days since 1899-12-30 of the machine's clock, to the millisecond, as the service stamps
// frames (local time).
double localNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    // tm_gmtoff moves the UTC seconds to local wall-clock seconds before the day count. 25569 is
    // the number of days from 1899-12-30 to 1970-01-01, so local midnight of 1970-01-01 gives
    // 25569.0, and an offset of 3600 adds 1/24 of a day.
    const double seconds = static_cast<double>(ts.tv_sec + local.tm_gmtoff) + ts.tv_nsec / 1e9;
    return seconds / 86400.0 + 25569.0;
}

// Copies at most kBufferSize bytes of the file into the block. A longer file is cut off, and a
// shorter one leaves the rest of the block as the FrameBuffer was built.
FrameBuffer savedBlock(const std::string& path) {
    FrameBuffer rx;
    const std::string bytes = readFile(path);
    std::memcpy(rx.block(), bytes.data(), std::min<size_t>(bytes.size(), kBufferSize));
    return rx;
}

// Looks only at the folder's direct entries. A name qualifies when everything from its tenth
// character on is "-<id>.txt": for id "77", "ABCDEFGHI-77.txt" matches but "ABCDEFGHI-177.txt"
// does not. Names of nine characters or fewer are skipped.
std::vector<std::string> historyFiles(const std::filesystem::path& folder, const std::string& id) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 9 && name.substr(9) == "-" + id + ".txt")
            found.push_back(e.path().string());
    }
    return found;
}

// Counts newline characters, so a last line without one is not counted. A header ending in "\r\n"
// counts as 1.
int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The next whole block from a relay connection; empty when none came within 20 s.
std::optional<RelayBlock> relayBlock(int fd) {
    // Keeps reading until the block is full. Each wait is 20 s on its own, so a block that
    // trickles in can take longer in all. A timeout, end of stream or read error drops any partial
    // bytes and gives nullopt.
    RelayBlock block{};
    size_t got = 0;
    while (got < block.size()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            return std::nullopt;
        const ssize_t n = ::read(fd, block.data() + got, block.size() - got);
        if (n <= 0)
            return std::nullopt;
        got += static_cast<size_t>(n);
    }
    return block;
}

} // namespace

TEST_F(ServiceTest, CollectsFramesIntoItsTableHistoryAndSavedFrames) {
    writeSettings({{"Debug", {{"Debug", "7"}}}});
    writeFile("OstrelServicePoll.txt", "1\r\n2\r\n");
    // Besides rows and history for units 1 and 2, the test later expects a table row and a history
    // file for ID 77, which come from the second unit's specification.
    startSim({"--unit", "1:R200S", "--unit", "2:R300D:2,77"});
    // Taken before the service starts, so every stamped frame must come after it. The checks below
    // allow 1/1440 of a day (one minute) on either side.
    const double started = localNow();
    startService();

    ASSERT_TRUE(waitUntil([&] {
        const std::string table = readFile(file("LastData.txt"));
        // The "\r\n" prefix and tab anchor the ID to the start of a row, so "1" cannot match
        // inside "11" or some other field.
        return table.find("\r\n1\t") != std::string::npos &&
               table.find("\r\n77\t") != std::string::npos;
    })) << log();
    // The history file for 77 can appear after its table row, so it gets its own wait before the
    // file checks.
    ASSERT_TRUE(waitUntil([&] { return !historyFiles(home, "77").empty(); }));

    for (const std::string id : {"1", "2"}) {
        SCOPED_TRACE(id);
        const std::string saved = readFile(file("LastData-" + id + ".bin"));
        ASSERT_EQ(saved.size(), 255u);
        const FrameBuffer rx = savedBlock(file("LastData-" + id + ".bin"));
        // Units of both kinds are saved, so either the short or the long CRC check may be the one
        // that passes.
        EXPECT_TRUE(shortCrcMatches(rx) || longCrcMatches(rx));
        EXPECT_GT(blockTime(rx), started - 1.0 / 1440);
        EXPECT_LT(blockTime(rx), localNow() + 1.0 / 1440);
    }
    for (const std::string id : {"1", "2", "77"}) {
        SCOPED_TRACE(id);
        const auto files = historyFiles(home, id);
        ASSERT_EQ(files.size(), 1u);
        const std::string text = readFile(files[0]);
        // rfind(prefix, 0) == 0 is a starts-with test for the history header.
        EXPECT_EQ(text.rfind("DateTime\tStatus\tLevel\tVolume\tTemperature\tInput1\tInput2\t", 0),
                  0u);
        EXPECT_GE(lineCount(text), 2);
    }
    for (const char* line :
         {"InitializeCriticalSection", "ComPortInitInit", "Serial Data Received on COM1.",
          "Send List.", "Alarms R2S.", "Alarms R3D.", "LiveData.txt not found: ", "LastDataSave"})
        EXPECT_TRUE(logHas(line)) << line;
    stopService();
    // Checked only after the stop, since this line marks the service's shutdown.
    EXPECT_TRUE(logHas("ServiceDestroy."));
}

TEST_F(ServiceTest, DebugLevelChoosesTheLinesWritten) {
    struct Case {
        int debug;
        std::vector<std::string> written, notWritten;
    };
    const Case cases[] = {
        {0,
         {"InitializeCriticalSection", "Service Start", "Service Execute.", "Com Port 1 Open."},
         {"Profile1.Create", "Serial Data Received", "PollModbusTimer"}},
        {1,
         {"Serial Data Received on COM1.", "Save LastData.", "COM port 1 open."},
         {"PollModbusTimer", "Alarms R2S.", "Send List."}},
        // Until the level is read, it is 0: the first lines of start-up are written anyway.
        {-1, {"InitializeCriticalSection"}, {"Service Start", "Com Port 1 Open."}},
    };
    writeFile("OstrelServicePoll.txt", "1\r\n");
    startSim({"--unit", "1:R200S"});
    // The same emulator serves every case, and only the service is restarted with a new Debug
    // level.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug);
        // Removing the log and the saved frame lets each case judge only its own run, and waitFile
        // waits for a frame from this run.
        std::filesystem::remove(file("OstrelServiceLog.txt"));
        std::filesystem::remove(file("LastData-1.bin"));
        writeSettings({{"Debug", {{"Debug", std::to_string(c.debug)}}}});
        startService();
        ASSERT_TRUE(waitFile("LastData-1.bin"));
        // SIGTERM plus waitExit asserts a clean exit status of 0 before the log is read and the
        // next case starts the service again.
        service->signal(SIGTERM);
        ASSERT_EQ(service->waitExit(20000), 0);
        for (const std::string& line : c.written)
            EXPECT_TRUE(logHas(line)) << line;
        for (const std::string& line : c.notWritten)
            EXPECT_FALSE(logHas(line)) << line;
    }
}

TEST_F(ServiceTest, BadCrcIsLoggedAndNeitherStoredNorSaved) {
    writeSettings();
    writeFile("OstrelServicePoll.txt", "1\r\n");
    startSim({"--unit", "1:R200S", "--bad-crc", "1"});
    startService();
    ASSERT_TRUE(waitLog("CRC Error."));
    // The first and last positions differ only when " CRC Error." is logged at least twice, which
    // shows that polling goes on after a bad frame.
    ASSERT_TRUE(waitUntil([&] { return log().find(" CRC Error.") != log().rfind(" CRC Error."); }));
    EXPECT_FALSE(std::filesystem::exists(file("LastData-1.bin")));
    // A single line means the table holds just its header.
    EXPECT_EQ(lineCount(readFile(file("LastData.txt"))), 1); // the header alone
    stopService();
}

TEST_F(ServiceTest, AShortReplyWhoseByteCountWasHitIsReportedAtTheNextRequestAndLosesNoReply) {
    // Polled faster than the idle time, the line never falls quiet between replies: only the
    // next request ends the broken one. The level-0 lines go to relay clients too, in order with
    // the frames.
    writeSettings(
        {{"ComPortInfo", {{"PollInterval", "200"}}}, {"TCPPortInfo", {{"StatusLevel", "0"}}}});
    writeFile("OstrelServicePoll.txt", "3\r\n");
    // The emulator reads commands from this file while it runs.
    const std::filesystem::path control = root / "control";
    startSim({"--unit", "3:R200S", "--unit", "12:R300S", "--control", control.string()});
    startService();
    ASSERT_TRUE(waitFile("LastData-3.bin"));
    int fd = -1;
    // fd is assigned inside the lambda, and connecting is retried until the relay listens.
    ASSERT_TRUE(waitUntil([&] { return (fd = connectTo("127.0.0.1", tcpPort)) >= 0; }));

    // Unit 12 joins the list; its first reply, a short one, has the byte count of a long one.
    lw::test::writeFile(control, "bad-count 12\n");
    // Waiting for the emulator to log the command ensures the broken reply is armed before unit 12
    // enters the poll list.
    ASSERT_TRUE(
        waitUntil([&] { return hasLine(readFile(root / "sim.log"), "control bad-count 12"); }));
    // The order 12 then 3 makes unit 3's request the one right after the broken reply.
    writeFile("OstrelServicePoll.txt", "12\r\n3\r\n");

    bool reported = false;
    std::optional<RelayBlock> next;
    // Status blocks only set the flag. Frames before the " CRC Error!" report are skipped, and the
    // first frame after it ends the loop. Any read that times out fails the test.
    while (!next) {
        const std::optional<RelayBlock> block = relayBlock(fd);
        ASSERT_TRUE(block) << "no \"CRC Error!\" at level 0 and a frame after it\n" << log();
        if (isStatusBlock(*block))
            reported = reported || statusText(*block).ends_with(" CRC Error!");
        else if (reported)
            next = block;
    }
    ::close(fd);
    // The reply to the very next request, unit 3's, came whole and was taken.
    const FrameBuffer rx = FrameBuffer::fromBytes(*next);
    // The test expects byte 1 of that frame to be 3, the unit polled after 12.
    EXPECT_EQ(rx[1], 3);
    EXPECT_TRUE(shortCrcMatches(rx));
    // Proves the emulator really sent the short reply, rather than the test passing without one.
    EXPECT_NE(readFile(root / "sim.log").find(" bad-count\n"), std::string::npos);
    stopService();
}

TEST_F(ServiceTest, AUnitInSignalTestModeGetsItsAnswerOnTheWire) {
    writeSettings({{"Debug", {{"Debug", "1"}}}});
    writeFile("OstrelServicePoll.txt", "5\r\n");
    startSim({"--unit", "5:R200S:signal-test"});
    startService();
    // The emulator logs the "OK" CR it reads back from the line.
    ASSERT_TRUE(waitUntil([&] { return hasLine(readFile(root / "sim.log"), "answer OK"); }))
        << log();
    EXPECT_TRUE(waitLog("Testing Wireless Signal Strength."));
    EXPECT_TRUE(waitFile("LastData-5.bin")); // stored and decoded as any reply
    stopService();
}

TEST_F(ServiceTest, ServiceChangeMovesThePortAndIsReset) {
    writeSettings({{"Debug", {{"Debug", "1"}}}});
    writeFile("OstrelServicePoll.txt", "1\r\n7\r\n");
    // The second argument picks the emulated link: unit 1 answers only on link 1 and unit 7 only
    // on link 2.
    startSim({"--unit", "1:R200S"}, 1);
    startSim({"--unit", "7:R200S"}, 2);
    startService();
    ASSERT_TRUE(waitFile("LastData-1.bin"));

    // ComNumber 2 together with ServiceChange 1 asks the running service to move to link 2.
    writeSettings({{"Debug", {{"Debug", "1"}}},
                   {"ComPortInfo", {{"ComNumber", "2"}}},
                   {"General", {{"ServiceChange", "1"}}}});
    ASSERT_TRUE(waitLog("Settings Changed"));
    // The service sets the flag back to 0 once it has taken the change.
    EXPECT_TRUE(
        waitUntil([&] { return settingsText().find("ServiceChange=0") != std::string::npos; }));
    // Only the emulator on link 2 answers for unit 7, so this file shows that the new port is
    // polled.
    EXPECT_TRUE(waitFile("LastData-7.bin"));
    EXPECT_TRUE(logHas("Com Port 1 Close."));
    EXPECT_TRUE(logHas("Com Port 2 Open."));
    stopService();
}

TEST_F(ServiceTest, MissingPortIsOpenedOnceItAppears) {
    writeSettings();
    writeFile("OstrelServicePoll.txt", "1\r\n");
    // No emulator has been started yet, so the port is missing at start-up.
    startService();
    ASSERT_TRUE(waitLog("2Could not open COM port1."));
    // Failing to open the port does not end the process.
    EXPECT_TRUE(service->running());

    startSim({"--unit", "1:R200S"});
    EXPECT_TRUE(waitLog("Com Port 1 Open.", 5000));
    EXPECT_TRUE(waitFile("LastData-1.bin"));
    stopService();
}

TEST_F(ServiceTest, UnpluggedDeviceIsReopenedWhenItReturnsAndNothingStoredIsLost) {
    writeSettings();
    writeFile("OstrelServicePoll.txt", "1\r\n");
    startSim({"--unit", "1:R200S"});
    startService();
    ASSERT_TRUE(waitFile("LastData-1.bin"));
    ASSERT_TRUE(waitUntil([&] { return !historyFiles(home, "1").empty(); }));
    // The history as it stood before the unplug, used at the end to show it was only added to.
    const std::string history = readFile(historyFiles(home, "1")[0]);

    unplug(1);
    ASSERT_TRUE(waitLog("Com Port 1 Close."));
    EXPECT_TRUE(service->running());

    const double replugged = localNow();
    startSim({"--unit", "1:R200S"});
    EXPECT_TRUE(waitUntil([&] {
        // A stamp later than the replug time means a frame taken after the port came back.
        return blockTime(savedBlock(file("LastData-1.bin"))) > replugged;
    })) << log();
    // The current history must start with the earlier content, so nothing stored before the unplug
    // was rewritten.
    EXPECT_EQ(readFile(historyFiles(home, "1")[0]).rfind(history, 0), 0u);
    EXPECT_NE(readFile(file("LastData.txt")).find("\r\n1\t"), std::string::npos);
    stopService();
}

TEST_F(ServiceTest, RelayClientGetsSavedFramesThenLiveBlocks) {
    writeSettings();
    writeFile("OstrelServicePoll.txt", "3\r\n12\r\n");
    startSim({"--unit", "3:R200S", "--unit", "12:R200S"});
    startService();
    ASSERT_TRUE(waitFile("LastData-3.bin"));
    ASSERT_TRUE(waitFile("LastData-12.bin"));
    // No frames while the client catches up, so the saved ones are all it can get first.
    unplug(1);
    ASSERT_TRUE(waitLog("Com Port 1 Close."));

    const int fd = connectTo("127.0.0.1", tcpPort);
    ASSERT_GE(fd, 0);
    auto readBlock = [&] {
        const std::optional<RelayBlock> block = relayBlock(fd);
        EXPECT_TRUE(block);
        // An empty block stands in after a failed read, so the loop goes on and reports every
        // mismatch.
        return FrameBuffer::fromBytes(block.value_or(RelayBlock{}));
    };
    // The saved frames are expected in the order 3 then 12, each identical byte for byte to its
    // LastData file.
    for (const std::string id : {"3", "12"}) {
        const FrameBuffer rx = readBlock();
        EXPECT_EQ(std::to_string(RxInput(rx, 8)), id);
        EXPECT_EQ(readFile(file("LastData-" + id + ".bin")),
                  std::string(reinterpret_cast<const char*>(rx.block()), kBufferSize));
    }

    const double replugged = localNow();
    startSim({"--unit", "3:R200S", "--unit", "12:R200S"});
    const FrameBuffer live = readBlock();
    ::close(fd);
    EXPECT_TRUE(shortCrcMatches(live));
    EXPECT_GT(blockTime(live), replugged);
    stopService();
}

TEST_F(ServiceTest, StartsWithBrokenFilesLogsThemAndKeepsGoodRows) {
    writeSettings();
    const std::string header =
        "ID\tTankName\tStatus\tLevel\tVolume\tTemperature\tLevelBelow\tVolumeBelow\tLevelAbove\t"
        "VolumeAbove\tInput1\tInput2\tAlarm1\tAlarm2\tAlarm3\tAlarm4\tRelay1\tRelay2\tRelay3\t"
        "Relay4\tBatDisplay\tBatSender\tDateTime\tComType\tDispType\r\n";
    // Rows 500 and 501 are valid. Row 502 has a non-numeric level, and the checks below look only
    // for the valid rows.
    writeFile("LastData.txt",
              header + "500\t\t0\t12.5\r\n501\t\t0\t7\r\n502\t\t0\tnot a number\r\n");
    writeFile("LiveData.txt", "garbage\tno\r\n1\t\tx\ty\r\n");
    writeFile("Email.txt", "Email\tDataType\r\nsomeone@example.com\tevery day\r\n");
    writeFile("OstrelServicePoll.txt", "junk\r\n1\r\n");
    // What a kill in the middle of a save left: ours goes, the monitor's may be a save under way.
    writeFile(".LastData.txt.tmp4242-0-0", "half");
    writeFile(".LiveData.txt.tmp4242-0-0", "half");
    startSim({"--unit", "1:R200S"});
    startService();

    // This log line follows the first frame from unit 1, so it shows the frame was processed
    // despite the broken files.
    ASSERT_TRUE(waitLog("ERROR: Alarm Change: R200"));
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(file("LastData.txt")).find("\r\n1\t") != std::string::npos; }));
    EXPECT_TRUE(logHas("ERROR: LastData.txt"));
    EXPECT_TRUE(logHas("ERROR: Email.txt"));
    const std::string table = readFile(file("LastData.txt"));
    for (const char* row : {"\r\n500\t\t0\t12.5\t", "\r\n501\t\t0\t7\t", "\r\n1\t"})
        EXPECT_NE(table.find(row), std::string::npos) << row;
    EXPECT_FALSE(std::filesystem::exists(file(".LastData.txt.tmp4242-0-0")));
    EXPECT_TRUE(std::filesystem::exists(file(".LiveData.txt.tmp4242-0-0")));
    stopService();
}

TEST_F(ServiceTest, TheTankListIsReadAgainOnceTheMonitorHasRewrittenIt) {
    // A tank's first frame counts as an alarm change, whose mail step walks the tank list and
    // logs each listed ID with the tank's (level 1). Unit 6 is polled only after the rewrite.
    writeSettings({{"Debug", {{"Debug", "1"}}}});
    writeFile("LiveData.txt", "ID\tTankName\r\n7\tSeven\r\n");
    writeFile("OstrelServicePoll.txt", "5\r\n");
    // --no-drift is passed to the emulator for both units. The test waits on log text only.
    startSim({"--unit", "5:R200S", "--unit", "6:R200S", "--no-drift"});
    startService();
    const auto walked = [&](const std::string& listed, const std::string& tank) {
        // Matches " <listed ID> <tank>" ending a log line, the level-1 entry of the tank-list
        // walk.
        return log().find(" " + listed + " " + tank + "\r\n") != std::string::npos;
    };
    ASSERT_TRUE(waitUntil([&] { return walked("7", "5"); })) << log();

    // The list and the poll file change together, so unit 6's first frame is the first to walk the
    // rewritten list.
    writeFile("LiveData.txt", "ID\tTankName\r\n8\tEight\r\n");
    writeFile("OstrelServicePoll.txt", "6\r\n");
    ASSERT_TRUE(waitUntil([&] { return walked("8", "6"); })) << log();
    // Unit 6 must not be walked with the old list, which would mean the list was not read again.
    EXPECT_FALSE(walked("7", "6"));
    stopService();
}

TEST_F(ServiceTest, ReadOnlyProgramFolderLogsTheFailedSavesAndKeepsTheTable) {
    // Run as "nobody": root writes anywhere. The folder is not writable for the service; only the
    // log file in it is, so that the failures can be read.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the service as another user";
    writeSettings({{"Debug", {{"Debug", "0"}}}});
    const std::string table = "ID\tTankName\tStatus\tLevel\r\n500\t\t0\t12.5\r\n";
    writeFile("LastData.txt", table);
    writeFile("OstrelServicePoll.txt", "1\r\n");
    writeFile("OstrelServiceLog.txt", "");
    namespace fs = std::filesystem;
    // The test treats 65534 as the "nobody" account.
    constexpr uid_t kNobody = 65534;
    // The log file is the only thing in the folder that the service's user may write.
    ASSERT_EQ(::chown(file("OstrelServiceLog.txt").c_str(), kNobody, kNobody), 0);
    // Without search permission on the root, the unprivileged service could not reach the program
    // folder at all.
    fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
    // Others may read and enter the folder but not create or replace files, so the saves fail.
    fs::permissions(home, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(settingsDir / "machine.ini", fs::perms::others_read, fs::perm_options::add);
    SimProcess& sim = startSim({"--unit", "1:R200S"});
    // canonical resolves the link to the emulator's device, and mode 0666 lets the unprivileged
    // service open it.
    ASSERT_EQ(::chmod(fs::canonical(sim.path()).c_str(), 0666), 0);

    // setpriv runs the service as uid and gid 65534 with no supplementary groups.
    startService({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_TRUE(waitLog("ERROR: LastData-1.bin")) << log();
    ASSERT_TRUE(waitLog("ERROR: LastData.txt")) << log();
    EXPECT_TRUE(service->running());
    // A failed save must leave the existing table byte for byte as it was.
    EXPECT_EQ(readFile(file("LastData.txt")), table);
    EXPECT_FALSE(fs::exists(file("LastData-1.bin")));
    stopService();
}

TEST_F(ServiceTest, SettingsItCannotReadStopTheStartAndAreNotTakenAtAReload) {
    // A quote left open swallows every section after it: with defaults the service would poll
    // another port and relay on every address.
    const std::string broken = "[Ports]\nCOM1=" + linkPath(1) + "\n[STMP]\nHost=\"smtp\n" +
                               "[TCPPortInfo]\nPortNumber=" + std::to_string(tcpPort) + "\n";
    const std::string fault =
        "ERROR: Settings " + settingsPath() + " line 4: a double quote is not closed on this line";
    writeSettingsText(broken);
    std::string output;
    // 78 is the status the unit file lists under RestartPreventExitStatus, so systemd does not
    // restart after this.
    EXPECT_EQ(runService({}, output), 78);
    EXPECT_NE(output.find(fault), std::string::npos) << output;
    EXPECT_TRUE(logHas(fault)) << log();
    EXPECT_EQ(runService({"SETTINGS"}, output), 78);
    // fault.substr(16) drops "ERROR: Settings " (7 + 9 characters). The SETTINGS command prints
    // "ERROR: " followed by the path and the line message.
    EXPECT_EQ(output.rfind("ERROR: " + fault.substr(16), 0), 0u) << output;

    // Running: a broken version with the reload flag is not taken, and the flag stays.
    writeSettings();
    // The SETTINGS listing gives each value with its source, "(file)" for a value read from the
    // settings file.
    EXPECT_EQ(runService({"SETTINGS"}, output), 0) << output;
    EXPECT_NE(output.find("[TCPPortInfo] PortNumber = " + std::to_string(tcpPort) + " (file)"),
              std::string::npos)
        << output;
    writeFile("OstrelServicePoll.txt", "1\r\n");
    startSim({"--unit", "1:R200S"});
    startService();
    ASSERT_TRUE(waitFile("LastData-1.bin"));
    // The flag and a port change come before the broken text, so taking this version would move
    // the service to COM2.
    writeSettingsText("ServiceChange=1\n[ComPortInfo]\nComNumber=2\n" + broken);
    ASSERT_TRUE(waitLog(fault)) << log();
    // The file coming back after its deletion shows that frames are still saved from COM1.
    std::filesystem::remove(file("LastData-1.bin"));
    EXPECT_TRUE(waitFile("LastData-1.bin")) << "still polling COM1";
    // The rejected reload leaves ServiceChange=1 in the file, not reset.
    EXPECT_NE(settingsText().find("ServiceChange=1"), std::string::npos);
    EXPECT_FALSE(logHas("Settings Changed"));
    stopService();
}

TEST_F(ServiceTest, AProgramFolderThatIsNoFolderStopsTheStart) {
    // A mistyped OSTREL_HOME: the service could neither log nor keep anything there.
    writeSettings();
    // With the folder gone, the start must fail before anything is written.
    std::filesystem::remove_all(home);
    std::string output;
    EXPECT_EQ(runService({}, output), 78);
    EXPECT_NE(output.find("the program folder " + home.string() + " (OSTREL_HOME) is missing"),
              std::string::npos)
        << output;
    // A plain file now takes the folder's path.
    lw::test::writeFile(home, "");
    EXPECT_EQ(runService({}, output), 78) << output;
    // The file stays empty, so the service wrote no log into it.
    EXPECT_EQ(readFile(home), "");
}

TEST_F(ServiceTest, ServiceChangeOtherThanOneIsLeftAlone) {
    writeSettings({{"Debug", {{"Debug", "2"}}}, {"General", {{"ServiceChange", "2"}}}});
    startService();
    ASSERT_TRUE(waitUntil([&] {
        const std::string text = log();
        // Each search starts one character past the last hit, so every " PollModbusTimer-Done" is
        // counted once. Three ticks give the service time to have reacted to the flag.
        size_t ticks = 0;
        for (size_t at = text.find(" PollModbusTimer-Done"); at != std::string::npos;
             at = text.find(" PollModbusTimer-Done", at + 1))
            ++ticks;
        return ticks >= 3;
    }));
    EXPECT_NE(settingsText().find("ServiceChange=2"), std::string::npos);
    EXPECT_FALSE(logHas("PollModbusTimer-ServiceChange"));
    EXPECT_FALSE(logHas("Settings Changed"));
    stopService();
}

TEST_F(ServiceTest, RelayListensOnlyWhereBindAddressSaysAndSendsStatusUpToStatusLevel) {
    const std::string port = std::to_string(tcpPort);
    writeSettings({{"TCPPortInfo",
                    {{"PortNumber", port}, {"BindAddress", "localhost"}, {"StatusLevel", "1"}}}});
    startService();
    int fd = -1;
    ASSERT_TRUE(waitUntil([&] { return (fd = connectTo("127.0.0.1", tcpPort)) >= 0; }));
    EXPECT_EQ(connectTo("127.0.0.2", tcpPort), -1) << "listens beyond the loopback address";
    // The catch-up's lines are level 1: the client hears of its own connection.
    std::string received;
    char buf[kBufferSize];
    // Reads until the client's own connection notice arrives, since it may be split over several
    // reads.
    while (received.find("New Client Connected.123") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 20000), 0) << received;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ASSERT_GT(n, 0);
        received.append(buf, static_cast<size_t>(n));
    }
    // The relayed status text must begin with "Service:".
    EXPECT_EQ(received.rfind("Service:", 0), 0u);
    ::close(fd);
    stopService();

    // A name that resolves to nothing: no relay at all rather than one on every address.
    writeSettings(
        {{"TCPPortInfo", {{"PortNumber", port}, {"BindAddress", "no-such-host.invalid"}}}});
    startService();
    ASSERT_TRUE(waitLog("Could not TCPPort" + port + "."));
    EXPECT_TRUE(logHas("ERROR: TCPPort " + port + ": BindAddress"));
    EXPECT_EQ(connectTo("127.0.0.1", tcpPort), -1);
    // The failed relay is logged, and the service keeps running without it.
    EXPECT_TRUE(service->running());
    stopService();
}
