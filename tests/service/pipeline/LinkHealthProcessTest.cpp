// How the collector hears its units, as a process fed by the emulator: a unit that falls silent
// is lost once, logged and mailed, and restored by its next reply; "LinkStatus.txt" keeps the
// counters; at line speed every unit is visited and no request goes out over a reply.

#include <gtest/gtest.h>

#include <QJsonArray>

#include "ServiceProcess.h"
#include "SmtpServer.h"

using namespace lw::test;

namespace {

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        ++n;
    return n;
}

// The row of `unit` in "LinkStatus.txt", its values by column name.
std::map<std::string, std::string> statusRow(const std::string& text, int unit) {
    std::istringstream in(text);
    auto cells = [](std::string line) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> out;
        std::istringstream parts(line);
        for (std::string cell; std::getline(parts, cell, '\t');)
            out.push_back(cell);
        return out;
    };
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = cells(line);
    while (std::getline(in, line)) {
        const std::vector<std::string> row = cells(line);
        if (row.empty() || row[0] != std::to_string(unit))
            continue;
        std::map<std::string, std::string> out;
        for (size_t i = 0; i < header.size(); ++i)
            out[header[i]] = i < row.size() ? row[i] : "";
        return out;
    }
    return {};
}

class LinkHealthTest : public ServiceTest {
protected:
    std::string linkStatus() const { return readFile(file("LinkStatus.txt")); }
    std::string simLog() const { return readFile(root / "sim.log"); }
    void control(const std::string& command) const {
        lw::test::writeFile(root / "control", command + "\n");
    }
    // The subjects of the mails about `tank`'s unit, in the order they came.
    std::vector<std::string> subjects(const SmtpServer& server, const std::string& tank) const {
        std::vector<std::string> out;
        for (const QJsonObject& m : server.messages()) {
            const std::string s = m["message"].toObject()["subject"].toString().toStdString();
            if (s.rfind(tank + " ", 0) == 0)
                out.push_back(s.substr(tank.size() + 1, s.find(" - ") - tank.size() - 1));
        }
        return out;
    }
};

} // namespace

TEST_F(LinkHealthTest, ASilencedUnitIsLostOnceMailedAndRestoredByItsNextReply) {
    SmtpServer server(root / "smtp");
    writeSettings({{"ComPortInfo", {{"PollInterval", "200"}}},
                   {"STMP",
                    {{"Host", "127.0.0.1"},
                     {"Port", std::to_string(server.port())},
                     {"Auth", "None"},
                     {"Email", "tanks@example.com"}}}});
    writeFile("OstrelServicePoll.txt", "3\r\n12\r\n");
    writeFile("LiveData.txt", "ID\tTankName\tComType\r\n3\tNorth\t1\r\n12\tSouth\t1\r\n");
    writeFile("Email.txt", "Email\tDataType\tTime\tTankIDs\tLastSent\r\n"
                           "ops@example.com\t10\t\t\t\r\n");
    // Senders not good: no alarm mail, only the link's. Unit 12 breaks some of its checks.
    startSim({"--unit", "3:R200S:status=1", "--unit", "12:R300D:status=1:bad-crc=0.2", "--control",
              (root / "control").string()});
    startService();

    ASSERT_TRUE(waitUntil([&] { return statusRow(linkStatus(), 3)["State"] == "OK"; })) << log();
    control("silent 3");
    ASSERT_TRUE(waitLog("Communication lost with unit 3 (tanks 3).")) << log();
    ASSERT_TRUE(waitUntil([&] { return !subjects(server, "North").empty(); })) << log();
    EXPECT_EQ(subjects(server, "North"), std::vector<std::string>{"Communication Lost"});
    ASSERT_TRUE(waitUntil([&] {
        auto row = statusRow(linkStatus(), 3);
        return row["State"] == "Lost" && std::stoi(row["ConsecutiveMisses"]) >= 5;
    })) << linkStatus();

    control("answer 3");
    ASSERT_TRUE(waitLog("Communication restored with unit 3.")) << log();
    ASSERT_TRUE(waitUntil([&] { return subjects(server, "North").size() == 2; })) << log();
    EXPECT_EQ(subjects(server, "North"),
              (std::vector<std::string>{"Communication Lost", "Communication Restored"}));
    EXPECT_EQ(count(log(), " Communication lost with unit 3 "), 1u) << "lost once, not per miss";
    ASSERT_TRUE(waitUntil([&] { return statusRow(linkStatus(), 3)["State"] == "OK"; }));

    auto three = statusRow(linkStatus(), 3);
    EXPECT_EQ(three["Tanks"], "3");
    EXPECT_EQ(three["ConsecutiveMisses"], "0");
    EXPECT_GE(std::stoi(three["Misses"]), 5);
    EXPECT_FALSE(three["LastReply"].empty());
    EXPECT_FALSE(three["ReplyMs"].empty());
    ASSERT_TRUE(waitUntil([&] { return statusRow(linkStatus(), 12)["CRCErrors"] != "0"; }))
        << linkStatus();
    EXPECT_EQ(statusRow(linkStatus(), 12)["Tanks"], "12 1012");
    // Recorded on the schedule row like an alarm report.
    EXPECT_NE(readFile(file("Email.txt")).find("ops@example.com\t10\t\t\t12/"), std::string::npos);
    stopService();
}

TEST_F(LinkHealthTest, AtLineSpeedEveryUnitIsVisitedAndNoRequestGoesOutOverAReply) {
    writeSettings({{"ComPortInfo", {{"PollInterval", "0"}}}});
    writeFile("OstrelServicePoll.txt", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    startSim({"--unit", "1:R200S", "--unit", "2:R200D", "--unit", "3:R300S", "--unit", "4:R300Q",
              "--unit", "5:R200I:silent", "--unit", "6:R300I", "--baud", "9600", "--turnaround",
              "10"});
    startService();

    // Every unit answered at least twice (the R300 units in full), the silent one was given up
    // on each time after its time-out, and the line was never asked twice at once.
    ASSERT_TRUE(waitUntil([&] {
        const std::string s = simLog();
        for (const char* reply : {"reply 1 ", "reply 2 ", "reply 3 R300S 48 ", "reply 4 R300Q 48 ",
                                  "reply 6 R300I 48 "})
            if (count(s, reply) < 2)
                return false;
        return count(s, "silent 5") >= 2;
    })) << simLog();
    EXPECT_EQ(count(simLog(), "collision"), 0u) << simLog();
    // A short reply that teaches the unit's type is an answer too, not a miss.
    ASSERT_TRUE(waitUntil([&] { return !statusRow(linkStatus(), 4)["Replies"].empty(); }));
    for (int unit : {1, 2, 3, 4, 6})
        EXPECT_EQ(statusRow(linkStatus(), unit)["Misses"], "0") << unit << "\n" << linkStatus();
    ASSERT_TRUE(waitUntil([&] {
        return statusRow(linkStatus(), 5)["State"] == "Unknown" ||
               statusRow(linkStatus(), 5)["State"] == "Lost";
    }));
    stopService();
}
