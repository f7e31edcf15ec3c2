#pragma once
// A broker's subscriber for tests (libmosquitto on its own thread), collecting what arrives.

#include <mosquitto.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Sockets.h"

namespace lw::test {

struct Received {
    std::string topic;
    std::string payload;
    bool retain;
};

class Subscriber {
public:
    Subscriber(int port, const std::vector<std::string>& topics) : topics_(topics) {
        mosquitto_lib_init();
        // Clean session; `this` as user data lets the capture-free lambdas below, which convert to
        // plain C function pointers, reach the object.
        m_ = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
            // Zero means the broker accepted the connection; subscribing here waits for that
            // instead of asking before it is connected.
            if (rc == 0)
                for (const std::string& t : static_cast<Subscriber*>(self)->topics_)
                    mosquitto_subscribe(m, nullptr, t.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int, int, const int*) {
            ++static_cast<Subscriber*>(self)->subscriptions_;
        });
        mosquitto_message_callback_set(
            m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
                auto* s = static_cast<Subscriber*>(self);
                // The callback runs on the loop thread while the test reads received_, so both
                // sides take this mutex.
                const std::lock_guard lock(s->mutex_);
                s->received_.push_back({msg->topic,
                                        std::string(static_cast<const char*>(msg->payload),
                                                    static_cast<size_t>(msg->payloadlen)),
                                        msg->retain});
            });
        // The keepalive is 30 seconds.
        mosquitto_connect(m_, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_);
    }
    ~Subscriber() {
        mosquitto_disconnect(m_);
        // Disconnect comes first: loop_stop without force waits for the loop thread to end, which
        // it does once the connection is closed, and m_ must outlive that thread.
        mosquitto_loop_stop(m_, false);
        mosquitto_destroy(m_);
    }
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    // Every topic asked for is subscribed: what is published from now on arrives.
    bool subscribed() const { return subscriptions_ >= static_cast<int>(topics_.size()); }
    std::vector<Received> received() const {
        const std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<Received> on(const std::string& topic) const {
        std::vector<Received> out;
        for (const Received& r : received())
            if (r.topic == topic)
                out.push_back(r);
        return out;
    }
    // The last payload on `topic`; empty when none came yet.
    std::string last(const std::string& topic) const {
        const auto all = on(topic);
        return all.empty() ? std::string() : all.back().payload;
    }

private:
    std::vector<std::string> topics_;
    mosquitto* m_ = nullptr;
    // Atomic because the loop thread raises it while the test thread reads it.
    std::atomic<int> subscriptions_{0};
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

} // namespace lw::test
