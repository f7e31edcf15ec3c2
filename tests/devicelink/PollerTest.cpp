#include "Poller.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FakeLine.h"
#include "FrameBuilder.h"

using namespace lw;
using lw::test::FakeLine;

namespace {

using Events = std::vector<std::string>;

// What the owner hears, as short words in order.
class Recorder final : public PollerListener {
public:
    Events events;

    void bytesArrived() override { events.push_back("bytes"); }
    void crcError(FrameKind) override { events.push_back("crc"); }
    void typeLearned(int address, int) override {
        events.push_back("learned " + std::to_string(address));
    }
    void frameChecked(FrameKind, FrameBuffer& rx) override {
        events.push_back("checked " + std::to_string(rx[1]));
    }
    void frameAccepted(FrameKind, FrameBuffer& rx) override {
        events.push_back("accepted " + std::to_string(rx[1]));
    }
    void bytesRefused(int count) override { events.push_back("refused " + std::to_string(count)); }
    void requestSent(int address) override {
        events.push_back("request " + std::to_string(address));
    }
    void unitLinkChanged(const LinkEvent& e) override {
        events.push_back((e.kind == LinkEvent::Kind::Lost ? "lost " : "restored ") +
                         std::to_string(e.unit.address));
    }
    Events take() { return std::exchange(events, {}); }
};

std::vector<uint8_t> reply(uint8_t address, int dispType, int registers,
                           uint8_t function = kFunctionRead) {
    sim::UnitValues u;
    u.address = address;
    u.function = function;
    u.dispType = dispType;
    u.tanks = {{.id = address}};
    return sim::buildReply(u, registers);
}

struct Fixture {
    explicit Fixture(const char* list) { poller.PollTanks().load(list); }
    void receive(const std::vector<uint8_t>& bytes) { poller.receive(bytes); }

    FakeLine line;
    Recorder owner;
    ManualClock clock{46000.5};
    Poller poller{line, owner, clock};
};

} // namespace

TEST(Poller, TheOwnerHearsWhatHappensInTheOrderItHappens) {
    Fixture f("12\r\n");
    f.poller.setPacing(false, 50, 1);
    f.poller.pollNext();
    EXPECT_EQ(f.owner.take(), (Events{"request 12"}));
    ASSERT_EQ(f.line.sent.size(), 1u);
    const PollRequest request = pollRequest(12, 24);
    EXPECT_EQ(f.line.sent[0], std::vector<uint8_t>(request.begin(), request.end()));

    // No reply before the next request: the unit is lost before that request is told.
    f.poller.pollNext();
    EXPECT_EQ(f.owner.take(), (Events{"lost 12", "request 12"}));
    // Its reply counts once it passed its check, before the owner takes the frame.
    f.receive(reply(12, 0, 24));
    EXPECT_EQ(f.owner.take(), (Events{"bytes", "checked 12", "restored 12", "accepted 12"}));

    f.line.refused = 3;
    f.poller.pollNext();
    EXPECT_EQ(f.owner.take(), (Events{"refused 3", "request 12"}));
    f.line.open = false;
    f.poller.pollNext();
    EXPECT_TRUE(f.owner.take().empty());
    EXPECT_EQ(f.line.sent.size(), 3u);
}

TEST(Poller, ARequestStartsAFreshBufferAndReportsWhatTheLastReplyLeftFirst) {
    // Unit 12's short reply arrives with the byte count of a long one: nothing tells that it is
    // over but the next request.
    Fixture f("12\r\n3\r\n");
    f.poller.pollNext();
    auto corrupt = reply(12, 16, 24);
    corrupt[2] = 2 * kLongRegisterCount;
    f.receive(corrupt);
    EXPECT_EQ(f.owner.take(), (Events{"request 12", "bytes"}));

    f.poller.pollNext();
    EXPECT_EQ(f.owner.take(), (Events{"crc", "request 3"}));
    EXPECT_FALSE(f.line.idleTimerRunning);
    f.receive(reply(3, 0, 24));
    EXPECT_EQ(f.owner.take(), (Events{"bytes", "checked 3", "accepted 3"}));
    EXPECT_EQ(f.poller.health().unit(12)->crcErrors, 1u);
    EXPECT_EQ(f.poller.health().unit(12)->misses, 1u);
    EXPECT_EQ(f.poller.health().unit(3)->replies, 1u);
}

TEST(Poller, AtLineSpeedEachRequestWaitsForTheReplyOrItsTimeOut) {
    Fixture f("12\r\n3\r\n");
    f.poller.setPacing(true, 50, 3);
    f.poller.PollTanks().setLearnedType(12, 16);
    f.poller.pollNext();
    // 8 + 101 bytes of 10 bits at 9600 baud, and the turnaround.
    EXPECT_EQ(f.line.replyTimerMs, 164);
    f.poller.pollNext(); // the line is not free yet
    EXPECT_EQ(f.line.sent.size(), 1u);

    f.receive(reply(12, 16, 48));
    EXPECT_FALSE(f.line.replyTimerMs);
    EXPECT_EQ(f.line.freed, 1);
    f.poller.pollNext();
    EXPECT_EQ(f.line.replyTimerMs, 114);
    f.poller.replyTimedOut(); // unit 3 is silent
    EXPECT_EQ(f.line.freed, 2);
    EXPECT_EQ(f.poller.health().unit(3)->misses, 1u);

    // A reply that only teaches its unit's type is an answer too.
    f.poller.PollTanks().setLearnedType(12, 4);
    f.poller.pollNext();
    f.receive(reply(12, 16, 24));
    EXPECT_EQ(f.line.freed, 3);
    EXPECT_EQ(f.poller.health().unit(12)->misses, 0u);

    // The port closed: nothing is awaited, and the next request may go when it opens again.
    f.poller.pollNext();
    f.poller.stop();
    EXPECT_FALSE(f.line.replyTimerMs);
    f.poller.pollNext();
    EXPECT_EQ(f.line.sent.size(), 5u);
    EXPECT_EQ(f.poller.health().unit(3)->misses, 1u);
}

TEST(Poller, AUnitInSignalTestModeIsAnsweredWhenThePortIsOpen) {
    struct Case {
        const char* name;
        uint8_t function;
        bool open;
        bool answered;
    };
    const Case cases[] = {
        {"signal test", kFunctionSignalTest, true, true},
        {"signal test, port closed", kFunctionSignalTest, false, false},
        {"ordinary reply", kFunctionRead, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f("5\r\n");
        f.line.open = c.open;
        const FrameBuffer rx = FrameBuffer::fromBytes(reply(5, 0, 24, c.function));
        EXPECT_EQ(f.poller.answerSignalTest(rx), c.answered);
        using Sent = std::vector<std::vector<uint8_t>>;
        EXPECT_EQ(f.line.sent, (c.answered ? Sent{{'O', 'K', '\r'}} : Sent{}));
    }
}
