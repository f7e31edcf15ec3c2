// The collector's log file: level filter, line form, a file removed under it, several writers,
// an observer replaced while another thread logs.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "DateTime.h"
#include "Files.h"
#include "ServiceLog.h"
#include "Wait.h"

using namespace lw;

namespace {

class ServiceLogFile : public ::testing::Test {
protected:
    std::string text() const { return lw::test::readFile(dir / kServiceLogFile); }

    const lw::test::TempDir dir{"servicelog"};
    const ManualClock clock{encodeDateTime({2024, 3, 5, 14, 7, 9, 0})};
    ServiceLog log{dir / kServiceLogFile, Formats::enUS(), clock};
};

} // namespace

TEST_F(ServiceLogFile, WritesLinesUpToTheDebugLevel) {
    struct Case {
        int debug;
        std::string expected; // the texts of levels 0, 1, 2, 5, 7 that are written
    };
    const Case cases[] = {{-1, ""}, {0, "0"}, {1, "01"}, {5, "0125"}, {7, "01257"}, {10, "01257"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug);
        std::filesystem::remove(dir / kServiceLogFile);
        log.setDebugLevel(c.debug);
        for (int level : {0, 1, 2, 5, 7})
            log.Log(std::to_string(level), level);
        std::string expected;
        for (char level : c.expected)
            expected += "3/5/2024 2:07:09 PM " + std::string(1, level) + "\r\n";
        EXPECT_EQ(text(), expected);
    }
}

TEST_F(ServiceLogFile, LineIsDateTimeBlankTextCrLfAndARemovedFileComesBack) {
    log.Log("Service Start", 0);
    EXPECT_EQ(text(), "3/5/2024 2:07:09 PM Service Start\r\n");
    std::filesystem::remove(dir / kServiceLogFile);
    log.Log("Service Stop", 0);
    EXPECT_EQ(text(), "3/5/2024 2:07:09 PM Service Stop\r\n");
}

TEST_F(ServiceLogFile, ObserverHearsEveryCallWrittenOrNot) {
    std::vector<std::pair<std::string, int>> heard;
    log.setObserver([&](const std::string& line, int level) { heard.emplace_back(line, level); });
    log.Log("written", 0);
    log.Log("filtered", 7);
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, int>>{
                         {"3/5/2024 2:07:09 PM written", 0}, {"3/5/2024 2:07:09 PM filtered", 7}}));
    EXPECT_EQ(text(), "3/5/2024 2:07:09 PM written\r\n");
}

TEST_F(ServiceLogFile, ConcurrentWritersLoseNoLine) {
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                log.Log("writer " + std::to_string(t) + " line " + std::to_string(i), 0);
        });
    for (std::thread& w : writers)
        w.join();
    const std::string all = text();
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), kThreads * kLines);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_NE(all.find("writer " + std::to_string(t) + " line " + std::to_string(kLines - 1) +
                           "\r\n"),
                  std::string::npos);
}

// The collector clears the observer at its end while the MQTT thread may be logging: no call
// reaches an observer once setObserver() has returned, and nothing races on the way.
TEST_F(ServiceLogFile, AnObserverClearedWhileAnotherThreadLogsIsNeverCalledAgain) {
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0}; // Log calls the other thread has finished
    std::thread other([&] {
        while (!stop) {
            log.Log("MQTT publish lw/tank/1", 7); // observed only, not written
            ++calls;
        }
    });
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        auto heard = std::make_unique<std::atomic<int>>(0);
        log.setObserver([h = heard.get()](const std::string&, int) { ++*h; });
        ASSERT_TRUE(lw::test::waitUntil([&] { return *heard > 0; }));
        log.setObserver({});
        const int atClear = *heard;
        // Two more calls finished after the clear: the second began after it returned.
        const int after = calls;
        ASSERT_TRUE(lw::test::waitUntil([&] { return calls >= after + 2; }));
        EXPECT_EQ(*heard, atClear);
        heard.reset(); // a late call would now touch freed memory
    }
    stop = true;
    other.join();
    EXPECT_EQ(text(), "");
}
