// The collector publishing to a real Mosquitto broker that each test starts on free loopback
// ports with its own configuration: anonymous, with a password file, with TLS from a throw-away
// certificate authority. The test's own subscriber (libmosquitto) always uses a second,
// anonymous listener of the same broker.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "MqttSubscriber.h"
#include "ServiceProcess.h"

using namespace lw::test;
using Json = nlohmann::json;

namespace {

int run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line of `text` that holds `part`; empty when none does.
std::string lineWith(const std::string& text, const std::string& part) {
    const size_t at = text.find(part);
    if (at == std::string::npos)
        return {};
    const size_t begin = text.rfind('\n', at);
    const size_t start = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(start, text.find('\n', at) - start);
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class MqttTest : public ServiceTest {
protected:
    void TearDown() override {
        service.reset(); // "offline" goes out while the broker is still there
        broker.reset();
        ServiceTest::TearDown();
    }

    // The broker: the service's listener with `serviceListener` lines, and the subscribers'.
    void startBroker(const std::string& serviceListener = "allow_anonymous true\n") {
        const auto conf = root / "mosquitto.conf";
        std::ofstream(conf) << "user root\npersistence false\nper_listener_settings true\n"
                            << "log_dest file " << brokerLogFile().string() << "\nlog_type all\n"
                            << "listener " << brokerPort << " 127.0.0.1\n"
                            << serviceListener << "listener " << subscriberPort
                            << " 127.0.0.1\nallow_anonymous true\n";
        broker = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/sbin/mosquitto", "-c", conf.string()});
        ASSERT_TRUE(waitUntil([&] { return accepts(brokerPort) && accepts(subscriberPort); }));
    }
    std::filesystem::path brokerLogFile() const { return root / "broker.log"; }
    void killBroker() {
        broker->signal(SIGKILL);
        broker->waitExit(10000);
        broker.reset();
    }

    // The service's [MQTT] settings over the test's defaults; `reload`: and ServiceChange=1.
    void writeMqttSettings(std::map<std::string, std::string> mqtt = {}, bool reload = false) {
        std::map<std::string, std::string> s{{"Host", "127.0.0.1"},
                                             {"Port", std::to_string(brokerPort)},
                                             {"Prefix", "lw"},
                                             {"ClientId", "test-" + std::to_string(::getpid())}};
        for (const auto& [k, v] : mqtt)
            s[k] = v;
        Settings extra{{"Debug", {{"Debug", "1"}}}, {"MQTT", s}};
        if (reload)
            extra["General"]["ServiceChange"] = "1";
        writeSettings(extra);
    }

    int requests() const { return count(readFile(root / "sim.log"), "request "); }
    bool waitConnected(int times = 1) const {
        return waitUntil([&] { return count(log(), " MQTT connected to ") >= times; });
    }
    // A subscriber that came after every tank in `ids` was published, once it holds their
    // retained state.
    std::unique_ptr<Subscriber> freshSubscriber(const std::vector<std::string>& ids) const {
        const auto hasAll = [&](const Subscriber& sub, bool retained) {
            return waitUntil([&] {
                for (const std::string& id : ids) {
                    const auto got = sub.on("lw/tank/" + id);
                    if (got.empty() || (retained && !got.front().retain))
                        return false;
                }
                return true;
            });
        };
        EXPECT_TRUE(hasAll(Subscriber(subscriberPort, {"lw/#"}), false)) << log();
        auto sub = std::make_unique<Subscriber>(
            subscriberPort, std::vector<std::string>{"lw/#", "homeassistant/#"});
        EXPECT_TRUE(hasAll(*sub, true)) << log();
        return sub;
    }

    // The broker's listeners: one for the service, one for the test's subscribers.
    const ReservedPort brokerReserved;
    const ReservedPort subscriberReserved;
    const int brokerPort = brokerReserved.number();
    const int subscriberPort = subscriberReserved.number();
    std::unique_ptr<ChildProcess> broker;
};

} // namespace

TEST_F(MqttTest, EveryTankIsRetainedWithItsValuesAndDiscoveryConfigsAreValid) {
    startBroker();
    writeMqttSettings({{"Discovery", "1"}});
    writeFile("OstrelServicePoll.txt", "1\r\n2\r\n");
    startSim({"--no-drift", "--unit", "1:R200S:level=1234:status=0", "--unit",
              "2:R300D:2,77:level=25000,30000"});
    startService();
    ASSERT_TRUE(waitConnected()) << log();

    const auto sub = freshSubscriber({"1", "2", "77"});
    struct Expected {
        std::string id;
        double level;
        int unit;
        const char* type;
    } expected[] = {{"1", 123.4, 1, "R200S"}, {"2", 250.0, 2, "R300D"}, {"77", 300.0, 2, "R300D"}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const Json j = Json::parse(sub->on("lw/tank/" + e.id).front().payload);
        EXPECT_EQ(j["ID"], e.id);
        EXPECT_EQ(j["Level"], e.level);
        EXPECT_EQ(j["Unit"], e.unit);
        EXPECT_EQ(j["DispTypeText"], e.type);
        EXPECT_EQ(j["StatusText"], "Good");
        EXPECT_TRUE(j["Time"].get<std::string>().size() == 29u) << j["Time"];
    }
    // Each polled unit's health, retained.
    for (int unit : {1, 2}) {
        SCOPED_TRACE(unit);
        const std::string topic = "lw/unit/" + std::to_string(unit);
        ASSERT_TRUE(waitUntil([&] { return !sub->on(topic).empty(); }));
        EXPECT_TRUE(sub->on(topic).front().retain);
        const Json j = Json::parse(sub->last(topic));
        EXPECT_EQ(j["Unit"], unit);
        EXPECT_EQ(j["State"], "OK");
    }
    ASSERT_FALSE(sub->on("lw/status").empty());
    EXPECT_EQ(sub->on("lw/status").front().payload, "online");
    EXPECT_TRUE(sub->on("lw/status").front().retain);

    // Discovery: 8 configs per tank, each reading a tank topic that exists.
    std::set<std::string> stateTopics;
    int configs = 0;
    ASSERT_TRUE(waitUntil([&] {
        int n = 0;
        for (const Received& r : sub->received())
            n += r.topic.starts_with("homeassistant/") ? 1 : 0;
        return n >= 24;
    }));
    for (const Received& r : sub->received()) {
        if (!r.topic.starts_with("homeassistant/"))
            continue;
        SCOPED_TRACE(r.topic);
        ++configs;
        EXPECT_TRUE(r.retain);
        EXPECT_TRUE(r.topic.ends_with("/config"));
        const Json j = Json::parse(r.payload);
        EXPECT_FALSE(j["unique_id"].get<std::string>().empty());
        stateTopics.insert(j["state_topic"].get<std::string>());
    }
    EXPECT_EQ(configs, 24);
    EXPECT_EQ(stateTopics, (std::set<std::string>{"lw/tank/1", "lw/tank/2", "lw/tank/77"}));

    // A clean stop says "offline"; the broker keeps it.
    stopService();
    EXPECT_TRUE(waitUntil([&] { return sub->last("lw/status") == "offline"; }));
    EXPECT_TRUE(logHas("MQTT disconnected from 127.0.0.1:" + std::to_string(brokerPort) + "."));
}

TEST_F(MqttTest, AnAlarmChangeGivesOneEvent) {
    startBroker();
    writeMqttSettings();
    writeFile("OstrelServicePoll.txt", "1\r\n");
    startSim({"--no-drift", "--unit", "1:R200S:alarms=0"});
    startService();
    ASSERT_TRUE(waitConnected()) << log();
    const auto sub = freshSubscriber({"1"});
    EXPECT_TRUE(sub->on("lw/tank/1/alarm").empty()) << "a new tank with every alarm off";

    // The unit's first alarm goes on: the same line, served by a plant with the alarm set.
    unplug();
    startSim({"--no-drift", "--unit", "1:R200S:alarms=1"});
    ASSERT_TRUE(waitUntil([&] { return !sub->on("lw/tank/1/alarm").empty(); })) << log();
    // Three more polls of the same state bring no second event.
    const int polled = requests();
    ASSERT_TRUE(waitUntil([&] { return requests() >= polled + 3; }));
    const auto events = sub->on("lw/tank/1/alarm");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].retain);
    const Json j = Json::parse(events[0].payload);
    EXPECT_EQ(j["Alarm"], 1);
    EXPECT_EQ(j["Old"], false);
    EXPECT_EQ(j["New"], true);
    EXPECT_EQ(Json::parse(sub->last("lw/tank/1"))["Alarm1"], true);
}

TEST_F(MqttTest, ARestartedBrokerGetsEveryTankAgainWhilePollingGoesOn) {
    startBroker();
    writeMqttSettings();
    writeFile("OstrelServicePoll.txt", "1\r\n2\r\n");
    startSim({"--unit", "1:R200S", "--unit", "2:R300Q:2,3,4,5"});
    startService();
    ASSERT_TRUE(waitConnected()) << log();
    freshSubscriber({"1", "2", "3", "4", "5"});

    killBroker();
    ASSERT_TRUE(waitLog("MQTT connection to 127.0.0.1:" + std::to_string(brokerPort) + " lost"))
        << log();
    // Polling does not wait for the broker: requests go on while it is away.
    const int before = requests();
    ASSERT_TRUE(waitUntil([&] { return requests() >= before + 3; })) << "polling stopped";

    startBroker(); // empty: it kept nothing
    ASSERT_TRUE(waitConnected(2)) << log();
    const auto sub = freshSubscriber({"1", "2", "3", "4", "5"});
    EXPECT_EQ(sub->last("lw/status"), "online");
    EXPECT_TRUE(service->running());
}

TEST_F(MqttTest, AWrongPasswordIsLoggedOnceAndPollingGoesOn) {
    const auto passwords = root / "passwords";
    ASSERT_EQ(run("mosquitto_passwd -c -b '" + passwords.string() + "' levelwatch right"), 0);
    startBroker("allow_anonymous false\npassword_file " + passwords.string() + "\n");
    writeMqttSettings({{"Username", "levelwatch"}, {"Password", "wrong"}});
    writeFile("OstrelServicePoll.txt", "1\r\n");
    startSim({"--unit", "1:R200S"});
    startService();

    const std::string refused = "ERROR: MQTT broker 127.0.0.1:" + std::to_string(brokerPort) +
                                ": Connection Refused: not authorised.";
    ASSERT_TRUE(waitLog(refused)) << log();
    // Refused twice more, as the broker tells: still one line. The service had its answer to
    // the second refusal before it tried a third time. Polling went on meanwhile.
    const int before = requests();
    ASSERT_TRUE(waitUntil([&] {
        return count(readFile(brokerLogFile()), " not authorised.") >= 3 &&
               requests() >= before + 3;
    })) << "polling stopped";
    EXPECT_EQ(count(log(), refused), 1) << log();
    EXPECT_EQ(log().find("wrong"), std::string::npos) << "the password is never logged";
    EXPECT_TRUE(service->running());

    // Mended at the next settings reload.
    writeMqttSettings({{"Username", "levelwatch"}, {"Password", "right"}}, true);
    ASSERT_TRUE(waitConnected()) << log();
    freshSubscriber({"1"});
}

namespace {

// A name server on loopback port 53 that holds every query unanswered until it is released,
// and from then on answers each at once: no such name.
class HoldingNameServer {
public:
    HoldingNameServer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // An address of 127/8 of its own, so that runs side by side do not meet.
        for (int i = 0; i < 64 && !bound_; ++i) {
            address_ = "127.83." + std::to_string((::getpid() + i) % 250 + 1) + ".53";
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(53);
            ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
            bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        if (bound_)
            thread_ = std::thread([this] { serve(); });
    }
    ~HoldingNameServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    bool bound() const { return bound_; }
    const std::string& address() const { return address_; }
    // Queries received so far.
    int queries() const { return queries_; }
    // Every query held so far is answered, and every later one at once.
    void release() { released_ = true; }

private:
    struct Query {
        std::vector<uint8_t> bytes;
        sockaddr_in from{};
    };

    void serve() {
        std::vector<Query> held;
        while (!stop_) {
            if (released_)
                for (Query& q : std::exchange(held, {}))
                    answer(q);
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            Query q;
            q.bytes.resize(512);
            socklen_t length = sizeof q.from;
            const ssize_t n = ::recvfrom(fd_, q.bytes.data(), q.bytes.size(), 0,
                                         reinterpret_cast<sockaddr*>(&q.from), &length);
            if (n < 12)
                continue;
            q.bytes.resize(static_cast<size_t>(n));
            ++queries_;
            held.push_back(std::move(q));
        }
    }
    // NXDOMAIN: the header and the question of the query, nothing else.
    void answer(Query& q) {
        size_t end = 12;
        while (end < q.bytes.size() && q.bytes[end] != 0)
            end += q.bytes[end] + 1u;
        end = std::min(end + 5, q.bytes.size());
        q.bytes.resize(end);
        q.bytes[2] |= 0x80;                                            // a response
        q.bytes[3] = static_cast<uint8_t>((q.bytes[3] & 0x70) | 0x83); // recursion, no such name
        std::fill(q.bytes.begin() + 6, q.bytes.begin() + 12, 0); // no records but the question
        ::sendto(fd_, q.bytes.data(), q.bytes.size(), 0, reinterpret_cast<sockaddr*>(&q.from),
                 sizeof q.from);
    }

    int fd_ = -1;
    bool bound_ = false;
    std::string address_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> released_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

} // namespace

TEST_F(MqttTest, ABrokerNameThatTakesLongToLookUpNeverHoldsUpPolling) {
    // The service alone sees a name server that holds its queries: its own /etc/resolv.conf in
    // a mount namespace of its own. A look-up then waits for the resolver's longest time-out.
    if (run("unshare -m true") != 0)
        GTEST_SKIP() << "no mount namespaces here (root is needed)";
    HoldingNameServer nameServer;
    ASSERT_TRUE(nameServer.bound());
    std::ofstream(root / "resolv.conf") << "nameserver " << nameServer.address() << "\n";
    constexpr int kResolverWaitSeconds = 30; // the longest the resolver waits for an answer
    serviceEnv["RES_OPTIONS"] = "timeout:" + std::to_string(kResolverWaitSeconds) + " attempts:1";

    writeMqttSettings({{"Host", "broker.invalid"}});
    writeFile("OstrelServicePoll.txt", "1\r\n");
    startSim({"--unit", "1:R200S"});
    startService(
        {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
         "mount --bind '" + (root / "resolv.conf").string() + "' /etc/resolv.conf && exec \"$0\""});

    // While the look-up waits for the answer held back, requests go on.
    ASSERT_TRUE(waitUntil([&] { return nameServer.queries() > 0; })) << log();
    const auto asked = std::chrono::steady_clock::now();
    const int before = requests();
    ASSERT_TRUE(waitUntil([&] { return requests() >= before + 3; })) << "polling stopped";
    ASSERT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(kResolverWaitSeconds))
        << "the resolver may have given up before the requests came: nothing shown";
    EXPECT_EQ(count(log(), "ERROR: MQTT broker broker.invalid:"), 0) << "the look-up still waits";

    nameServer.release();
    ASSERT_TRUE(waitLog("ERROR: MQTT broker broker.invalid:")) << log();
    EXPECT_TRUE(service->running());
}

TEST_F(MqttTest, TlsWithAPrivateAuthorityIsVerified) {
    const std::string d = root.path().string();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    for (const std::string ca : {"ca", "other-ca"})
        ASSERT_EQ(run("openssl req -x509 -days 1" + ec + "-subj /CN=" + ca + " -keyout " + d + "/" +
                      ca + ".key -out " + d + "/" + ca + ".crt"),
                  0);
    ASSERT_EQ(run("openssl req -new" + ec + "-subj /CN=localhost -keyout " + d +
                  "/server.key -out " + d + "/server.csr"),
              0);
    std::ofstream(root / "san.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    ASSERT_EQ(run("openssl x509 -req -days 1 -in " + d + "/server.csr -CA " + d +
                  "/ca.crt -CAkey " + d + "/ca.key -CAcreateserial -extfile " + d +
                  "/san.ext -out " + d + "/server.crt"),
              0);
    startBroker("allow_anonymous true\ncertfile " + d + "/server.crt\nkeyfile " + d +
                "/server.key\n");

    // A CA file that cannot serve is refused, each time with what is wrong with it: missing,
    // no certificate in it, or an authority that did not sign the broker's certificate.
    std::ofstream(root / "garbage.crt") << "not a certificate\n";
    const struct {
        std::string caFile;
        std::string reason;
    } refusals[] = {
        {d + "/missing.crt", "TLS set-up: cannot read " + d + "/missing.crt: No such file"},
        {d + "/garbage.crt", "no certificate or crl found"},
        {d + "/other-ca.crt", "certificate verify failed"},
    };
    writeFile("OstrelServicePoll.txt", "1\r\n");
    startSim({"--unit", "1:R200S"});
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.caFile);
        writeMqttSettings({{"Host", "localhost"}, {"Security", "TLS"}, {"CAFile", r.caFile}},
                          service != nullptr);
        if (!service)
            startService();
        ASSERT_TRUE(waitUntil([&] {
            const std::string line = lineWith(log(), r.reason);
            return line.find(" ERROR: MQTT broker localhost:" + std::to_string(brokerPort) +
                             ": ") != std::string::npos;
        })) << log();
    }
    EXPECT_EQ(count(log(), " MQTT connected to "), 0);

    writeMqttSettings({{"Host", "localhost"}, {"Security", "TLS"}, {"CAFile", d + "/ca.crt"}},
                      true);
    ASSERT_TRUE(waitConnected()) << log();
    freshSubscriber({"1"});
}
