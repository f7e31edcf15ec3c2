// The console's rules without a server: sessions and the login limit on a clock the test
// moves, the users file, the hub's streams, and the answers to requests an attacker would send.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "ConsoleApp.h"
#include "ConsolePublisher.h"
#include "ConsoleViews.h"
#include "DateTime.h"
#include "Files.h"
#include "Secrets.h"

using namespace lw;
using lw::test::TempDir;

namespace {

// A zero offset, so the historian's LastCommit renders with +00:00.
const FixedUtcOffset kUtc(0);

// One hash for all tests: each takes a tenth of a second.
const std::string& hashOfSecret() {
    static const std::string hash = hashPassword("secret");
    return hash;
}

} // namespace

TEST(WebSessions, IdleSessionsEndAndRequestsRenewThem) {
    // The arguments are 60 s of idle time and at most 3 sessions.
    SessionStore store(60, 3);
    const Session s = store.create("ann", Role::Viewer, 0);
    EXPECT_EQ(s.token.size(), 64u);
    EXPECT_NE(s.token, s.csrf);
    EXPECT_TRUE(store.find(s.token, 50));
    // The lookup at 50 renewed the session, so at 100 it had been idle for only 50 s.
    EXPECT_TRUE(store.find(s.token, 100)) << "the request at 50 renewed it";
    // The last use was at 100, so 161 means 61 s idle, which is over the 60 s limit.
    EXPECT_FALSE(store.find(s.token, 161)) << "idle for more than 60 s";
    EXPECT_FALSE(store.find(s.token, 162)) << "and it stays gone";
    EXPECT_FALSE(store.find("", 0));
    // A 63-character prefix of a valid token matches nothing.
    EXPECT_FALSE(store.find(s.token.substr(0, 63), 0));
}

TEST(WebSessions, BoundedStoreEndsTheLeastRecentlyUsedAndFollowsTheUsersFile) {
    SessionStore store(600, 2);
    const Session a = store.create("ann", Role::Admin, 0);
    const Session b = store.create("bob", Role::Viewer, 1);
    // Using a at 2 leaves b as the least recently used, so creating c at 3 evicts b.
    store.find(a.token, 2);
    const Session c = store.create("cid", Role::Viewer, 3);
    EXPECT_EQ(store.size(), 2u);
    EXPECT_TRUE(store.find(a.token, 4));
    EXPECT_FALSE(store.find(b.token, 4)) << "least recently used";
    // Only ann is left, now as a viewer. Her session takes the new role, and cid's session ends.
    store.reconcile({{"ann", Role::Viewer, "x"}});
    EXPECT_EQ(store.find(a.token, 5)->role, Role::Viewer) << "a changed role applies at once";
    EXPECT_FALSE(store.find(c.token, 5)) << "a removed user is logged out";
}

TEST(WebLoginLimiter, FailuresPerAddressLockItForAWhile) {
    // Three failures within 60 s lock an address for 300 s. The table holds at most 2 addresses.
    LoginLimiter limiter(
        {.maxFailures = 3, .windowSeconds = 60, .lockSeconds = 300, .maxAddresses = 2});
    limiter.failed("10.0.0.1", 0);
    limiter.failed("10.0.0.1", 10);
    EXPECT_EQ(limiter.retryAfter("10.0.0.1", 10), 0);
    limiter.failed("10.0.0.1", 20);
    // The third failure, at 20, locks the address until 20 + 300 = 320, so at 319 one second
    // remains.
    EXPECT_EQ(limiter.retryAfter("10.0.0.1", 20), 300);
    EXPECT_EQ(limiter.retryAfter("10.0.0.2", 20), 0) << "per address";
    EXPECT_EQ(limiter.retryAfter("10.0.0.1", 319), 1);
    EXPECT_EQ(limiter.retryAfter("10.0.0.1", 320), 0);

    // Failures further apart than the window do not add up; a success forgets them.
    limiter.failed("10.0.0.3", 0);
    limiter.failed("10.0.0.3", 30);
    limiter.failed("10.0.0.3", 100);
    // At 100, the failures at 0 and 30 are over 60 s old, so only one failure counts.
    EXPECT_EQ(limiter.retryAfter("10.0.0.3", 100), 0);
    limiter.failed("10.0.0.3", 101);
    limiter.succeeded("10.0.0.3");
    // The success cleared the failures at 100 and 101, so the failure at 102 is the only one
    // counted.
    limiter.failed("10.0.0.3", 102);
    EXPECT_EQ(limiter.retryAfter("10.0.0.3", 102), 0);

    // A flood of addresses keeps the table bounded, and a locked address stays locked.
    limiter.failed("10.0.0.4", 1000);
    limiter.failed("10.0.0.4", 1001);
    limiter.failed("10.0.0.4", 1002);
    for (int i = 0; i < 100; ++i)
        limiter.failed("192.0.2." + std::to_string(i), 1003);
    EXPECT_GT(limiter.retryAfter("10.0.0.4", 1004), 0) << "a flood does not unlock it";
}

TEST(WebUsers, FileFormatKeepsGoodLinesAndNamesTheFirstBadOne) {
    const UsersParse p = parseUsers("# users\r\nann:admin:$argon2id$v=19$x\n\nbob:viewer:h\n"
                                    "cid:root:h\nann:viewer:h\nd e:viewer:h\nnocolon\n");
    ASSERT_EQ(p.users.size(), 2u);
    EXPECT_EQ(p.users[0], (ConsoleUser{"ann", Role::Admin, "$argon2id$v=19$x"}));
    EXPECT_EQ(p.users[1].role, Role::Viewer);
    EXPECT_EQ(p.error, "line 5: the role is not viewer, operator or admin");
    // Writing the parsed users back with usersText and parsing the text again gives the same
    // users.
    EXPECT_EQ(parseUsers(usersText(p.users)).users, p.users);
    // The last name has 33 characters and is refused.
    for (const char* bad : {"", "a b", "<img>", "x/y", "abcdefghijabcdefghijabcdefghijabc"})
        EXPECT_FALSE(validUserName(bad)) << bad;
    EXPECT_TRUE(validUserName("op.1_north-2"));
}

TEST(WebUsers, FileIsWrittenOwnerOnlyAndRefusedWhenOthersMayReadIt) {
    TempDir dir("web-users");
    const ConsoleUsersFile file(dir / "console-users");
    // A missing file reads as an empty list, not as an error.
    EXPECT_TRUE(file.read().empty()) << "no file: no users";
    file.write({{"ann", Role::Admin, "h1"}});
    struct stat st {};
    ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(file.read(), (std::vector<ConsoleUser>{{"ann", Role::Admin, "h1"}}));

    ::chmod(file.path().c_str(), 0644);
    // Once group or others may read the file, read throws instead of returning the users.
    EXPECT_THROW(file.read(), std::runtime_error);
    file.write({{"bob", Role::Viewer, "h2"}});
    ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a rewrite makes it owner-only again";

    ConsoleUsersCache cache(file.path());
    bool changed = false;
    // The first read reports a change.
    EXPECT_EQ(cache.users(&changed).at(0).name, "bob");
    EXPECT_TRUE(changed);
    cache.users(&changed);
    EXPECT_FALSE(changed) << "read again only when the file changed";
}

TEST(WebSecrets, PasswordsVerifyAgainstTheirHashOnly) {
    EXPECT_TRUE(verifyPassword(hashOfSecret(), "secret"));
    EXPECT_FALSE(verifyPassword(hashOfSecret(), "Secret"));
    EXPECT_FALSE(verifyPassword("not a hash", "secret"));
    EXPECT_FALSE(verifyPassword("", ""));
    EXPECT_TRUE(sameSecret("abc", "abc"));
    EXPECT_FALSE(sameSecret("abc", "abd"));
    EXPECT_FALSE(sameSecret("abc", "ab"));
    EXPECT_NE(randomToken(), randomToken());
}

namespace {

// Everything a stream is owed, read in slices of `max` bytes.
std::string drain(LiveHub::Stream& s, size_t max = 7) {
    std::string all, part;
    bool suspended = false;
    // Reading in slices of 7 bytes forces each event to span many reads. The loop ends when read
    // returns anything but Data.
    while (s.read(part, max, [&] { suspended = true; }) == LiveHub::Stream::Read::Data)
        all += part;
    // The suspend callback must have run, meaning that the stream was emptied and then waited.
    EXPECT_TRUE(suspended);
    return all;
}

} // namespace

TEST(WebLiveHub, StreamsStartWithTheWholeStateAndThenGetEachChangeOnce) {
    LiveHub hub({"tanks", "units"}, 1 << 20);
    hub.setStateFields("\"staleAfter\":30");
    hub.publish("tanks", {{"1", "{\"ID\":\"1\"}"}, {"2", "{\"ID\":\"2\"}"}});
    int wakes = 0;
    // The argument to subscribe adds fields to this stream's first state event only.
    auto stream = hub.subscribe("\"serverTime\":5", [&] { ++wakes; });
    // The state event holds version 1, the hub's state fields, the stream's own fields and every
    // topic, an empty one included.
    EXPECT_EQ(drain(*stream), "event: state\ndata: {\"version\":1,\"staleAfter\":30,"
                              "\"serverTime\":5,\"tanks\":[{\"ID\":\"1\"},{\"ID\":\"2\"}],"
                              "\"units\":[]}\n\n");
    hub.publish("tanks", {{"2", "{\"ID\":\"2\",\"Level\":3}"}, {"3", "{\"ID\":\"3\"}"}});
    EXPECT_EQ(wakes, 1);
    // Both publishes are owed to the stream, but the stream is woken only once.
    hub.publish("units", {}, {"9"});
    EXPECT_EQ(wakes, 1) << "woken once until it reads again";
    EXPECT_EQ(drain(*stream, 1000),
              "event: tanks\ndata: {\"version\":2,\"tanks\":[{\"ID\":\"2\",\"Level\":3},"
              "{\"ID\":\"3\"}],\"removed\":[]}\n\n"
              "event: units\ndata: {\"version\":3,\"units\":[],\"removed\":[\"9\"]}\n\n");
    // topicJson gives the current items of the topic under the latest version, which is 3 after
    // the units publish.
    EXPECT_EQ(hub.topicJson("tanks"), "{\"version\":3,\"tanks\":[{\"ID\":\"1\"},{\"ID\":\"2\","
                                      "\"Level\":3},{\"ID\":\"3\"}]}");
    EXPECT_EQ(*hub.itemJson("tanks", "3"), "{\"ID\":\"3\"}");
    EXPECT_FALSE(hub.itemJson("tanks", "4"));

    hub.publish("tanks", {}, {"1"});
    EXPECT_EQ(hub.topicJson("tanks"), "{\"version\":4,\"tanks\":[{\"ID\":\"2\",\"Level\":3},"
                                      "{\"ID\":\"3\"}]}");
    EXPECT_EQ(*hub.itemJson("tanks", "3"), "{\"ID\":\"3\"}") << "the index follows a removal";
    hub.close();
    std::string out;
    EXPECT_EQ(stream->read(out, 10, [] {}), LiveHub::Stream::Read::Closed);
}

TEST(WebLiveHub, AStreamFurtherBehindThanTheRingIsLaggingAndHoldsNothingUp) {
    // A ring of 4096 bytes; the 200 publishes below add up to more than that.
    LiveHub hub({"tanks"}, 4096);
    auto slow = hub.subscribe("", [] {});
    auto fast = hub.subscribe("", [] {});
    drain(*slow);
    drain(*fast);
    for (int i = 0; i < 200; ++i) {
        hub.publish("tanks", {{"1", "{\"Level\":" + std::to_string(i) + "}"}});
        // The fast stream is drained after each publish, so only the slow stream falls behind.
        drain(*fast);
    }
    std::string out;
    EXPECT_EQ(slow->read(out, 100, [] {}), LiveHub::Stream::Read::Lagging);
    // Once the lagging stream is removed, the fast stream keeps receiving events.
    hub.unsubscribe(*slow);
    hub.publish("tanks", {{"1", "{}"}});
    EXPECT_NE(drain(*fast).find("{}"), std::string::npos);
}

TEST(WebPublisher, TheHistoriansStateIsPublishedWhenItChanges) {
    LiveHub hub({kHistorianTopic}, 1 << 20);
    ConsolePublisher publisher(hub, kUtc);
    // With no status, the historian is published as Off, which takes version 1.
    publisher.historianUpdated(std::nullopt);
    EXPECT_EQ(hub.topicJson(kHistorianTopic),
              "{\"version\":1,\"historian\":[{\"State\":\"Off\"}]}");
    const HistorianStatus waiting{false, 250, std::nullopt};
    publisher.historianUpdated(waiting);
    publisher.historianUpdated(waiting);
    // The second, identical status raises no version.
    EXPECT_EQ(hub.version(), 2u) << "published once";
    publisher.historianUpdated(
        HistorianStatus{true, 0, encodeDateTime({2026, 12, 9, 14, 5, 9, 0})});
    EXPECT_EQ(*hub.itemJson(kHistorianTopic, kHistorianTopic),
              "{\"State\":\"Connected\",\"Backlog\":0,"
              "\"LastCommit\":\"2026-12-09T14:05:09.000+00:00\"}");
}
