// The MQTT client on its network thread against a real Mosquitto: what the owner's thread
// queues reaches a subscriber, a broker that goes and comes back gets every state again, and a
// clean stop says "offline". The owner and the network thread share the queue, the client and
// the log, so ./run test runs this under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Files.h"
#include "MqttClient.h"
#include "MqttSubscriber.h"
#include "SharedLog.h"
#include "Sockets.h"

using namespace lw;
using namespace lw::test;

namespace {

class MqttClientTest : public ::testing::Test {
protected:
    void startBroker() {
        const auto conf = dir / "mosquitto.conf";
        writeFile(conf, "user root\npersistence false\nlistener " + std::to_string(port) +
                            " 127.0.0.1\nallow_anonymous true\n");
        broker = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/sbin/mosquitto", "-c", conf.string()},
            ChildOptions{.output = ChildOutput::Discarded});
        ASSERT_TRUE(waitUntil([&] { return accepts(port); }));
    }
    std::unique_ptr<Subscriber> subscriber() const {
        auto sub = std::make_unique<Subscriber>(port, std::vector<std::string>{"lw/#"});
        EXPECT_TRUE(waitUntil([&] { return sub->subscribed(); }));
        return sub;
    }
    MqttClientOptions options() const {
        MqttClientOptions o;
        o.host = "127.0.0.1";
        o.port = port;
        o.clientId = "client-test-" + std::to_string(::getpid());
        o.statusTopic = "lw/status";
        return o;
    }
    std::string where() const { return "127.0.0.1:" + std::to_string(port); }

    const TempDir dir{"mqtt-client"};
    const ReservedPort reserved;
    const int port = reserved.number();
    std::unique_ptr<ChildProcess> broker;
    MqttQueue queue{10};
    SharedLog log;
};

} // namespace

TEST_F(MqttClientTest, QueuedMessagesArriveAgainAfterTheBrokerCameBackAndAStopSaysOffline) {
    startBroker();
    auto sub = subscriber();
    {
        MqttClient client(options(), queue, log);
        queue.publishState({"lw/status", kMqttOnline, 1, true});
        queue.publishState({"lw/tank/1", "level 1", 1, true});
        queue.publishEvent({"lw/tank/1/alarm", "alarm 1", 1, false});
        client.wake(); // before the connection is up, too: the messages wait for it
        ASSERT_TRUE(waitUntil([&] {
            return sub->last("lw/tank/1") == "level 1" && !sub->on("lw/tank/1/alarm").empty();
        }));
        EXPECT_TRUE(log.has("MQTT connected to " + where() + "."));

        // A broker that went keeps nothing: after the reconnect it gets every state again.
        broker->signal(SIGKILL);
        broker->waitExit(10000);
        ASSERT_TRUE(waitUntil([&] { return log.has("MQTT connection to " + where() + " lost"); }));
        queue.publishState({"lw/tank/1", "level 2", 1, true});
        client.wake();
        startBroker();
        sub = subscriber();
        ASSERT_TRUE(waitUntil([&] { return sub->last("lw/tank/1") == "level 2"; }));
        EXPECT_EQ(sub->last("lw/status"), kMqttOnline);
    }
    ASSERT_TRUE(waitUntil([&] { return sub->last("lw/status") == kMqttOffline; }));
    EXPECT_TRUE(log.has("MQTT disconnected from " + where() + "."));
}
