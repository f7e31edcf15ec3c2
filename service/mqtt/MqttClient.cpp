/*
 * Keeps one broker connection on its own thread and publishes what MqttQueue hands out. run()
 * moves phase_ from Down through Connecting to Up, making a fresh libmosquitto instance for each
 * attempt, with a doubling back-off between failures. It releases mutex_ while the library works,
 * because the callbacks run inside mosquitto_loop lock it. Events sent with QoS above 0 wait in
 * inFlightEvents_ until acknowledged and are requeued on the next connect; states are resent after
 * each connect.
 */
#include "MqttClient.h"

#include <mosquitto.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace lw {
namespace {

constexpr int kKeepAliveSeconds = 30;
// How long one pass of the network loop may wait: a stop is seen within it.
constexpr int kLoopTimeoutMs = 250;
// From 1 s after a reset, the waits between failed attempts run 1, 2, 4, 8, 16, 32, 60, 60 s.
constexpr std::chrono::seconds kMaxBackoff{60};
constexpr std::chrono::seconds kConnectTimeout{10};
constexpr std::chrono::seconds kOfflineWait{1};

std::once_flag libraryInit;

std::string errorText(int rc, int savedErrno) {
    // For MOSQ_ERR_ERRNO the cause is in errno, so callers save errno right after the library
    // call, before anything can change it.
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(savedErrno);
    return mosquitto_strerror(rc);
}

} // namespace

MqttClient::MqttClient(MqttClientOptions options, MqttQueue& queue, LogSink& log)
    : options_(std::move(options)), queue_(queue), log_(log) {
    std::call_once(libraryInit, [] { mosquitto_lib_init(); });
    thread_ = std::thread([this] { run(); });
}

MqttClient::~MqttClient() {
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        if (phase_ == Phase::Up) {
            int mid = 0;
            // The retained offline status is published, then the destructor waits up to a second
            // for its acknowledgement or a dropped connection. wait_for releases mutex_, so
            // onPublish on the loop thread can take it and set offlineSent_.
            if (mosquitto_publish(mosq_, &mid, options_.statusTopic.c_str(),
                                  static_cast<int>(std::strlen(kMqttOffline)), kMqttOffline,
                                  options_.qos, true) == MOSQ_ERR_SUCCESS) {
                offlineMid_ = mid;
                changed_.wait_for(lock, kOfflineWait,
                                  [&] { return offlineSent_ || phase_ != Phase::Up; });
            }
        }
        if (mosq_)
            mosquitto_disconnect(mosq_); // wakes the network loop; the broker keeps the will
        if (phase_ == Phase::Up)
            log_.Log("MQTT disconnected from " + where() + ".", 1);
    }
    // Wakes run() if it sleeps in its back-off wait, so it sees stopping_ and ends before the
    // join.
    changed_.notify_all();
    thread_.join();
    // Destroyed only after the join, when the loop thread can no longer be inside the instance.
    if (mosq_)
        mosquitto_destroy(mosq_);
}

std::string MqttClient::where() const {
    return options_.host + ":" + std::to_string(options_.port);
}

// A fresh instance for each attempt, so nothing of a lost connection's packets lingers in the
// library; what was unacknowledged comes from our own queue again. Set up and connecting into
// `mosq`; returns the reason when it cannot be. Runs without the lock: the connect looks the
// broker's name up, which can take the resolver's time-outs, and the owner must not wait for
// that in wake().
std::string MqttClient::connectNew(mosquitto*& mosq) {
    mosq = mosquitto_new(options_.clientId.c_str(), true, this);
    if (!mosq)
        return std::strerror(errno);
    mosquitto_threaded_set(mosq, true); // the owner publishes while this thread runs the loop
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_max_inflight_messages_set(mosq, kMqttWindow);
    mosquitto_connect_callback_set(mosq, &MqttClient::onConnect);
    mosquitto_publish_callback_set(mosq, &MqttClient::onPublish);
    mosquitto_log_callback_set(mosq, &MqttClient::onLog);
    // The will asks the broker to publish the retained offline status should the connection end
    // uncleanly.
    int rc = mosquitto_will_set(mosq, options_.statusTopic.c_str(),
                                static_cast<int>(std::strlen(kMqttOffline)), kMqttOffline,
                                options_.qos, true);
    if (rc == MOSQ_ERR_SUCCESS && !options_.username.empty())
        rc = mosquitto_username_pw_set(mosq, options_.username.c_str(),
                                       options_.password.empty() ? nullptr
                                                                 : options_.password.c_str());
    if (rc != MOSQ_ERR_SUCCESS)
        return errorText(rc, errno);
    if (options_.tls) {
        rc = options_.caFile.empty() ? mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                     : mosquitto_tls_set(mosq, options_.caFile.c_str(), nullptr,
                                                         nullptr, nullptr, nullptr);
        const int savedErrno = errno;
        // The library's only complaint about a CA file given is that it could not open it.
        if (rc == MOSQ_ERR_INVAL && !options_.caFile.empty())
            return "TLS set-up: cannot read " + options_.caFile + ": " + std::strerror(savedErrno);
        if (rc != MOSQ_ERR_SUCCESS)
            return "TLS set-up: " + errorText(rc, savedErrno);
    }
    // Returns before the broker answers; the answer reaches onConnect later, from inside
    // mosquitto_loop. An empty result means the attempt is under way.
    rc = mosquitto_connect_async(mosq, options_.host.c_str(), options_.port, kKeepAliveSeconds);
    const int savedErrno = errno;
    return rc == MOSQ_ERR_SUCCESS ? std::string() : errorText(rc, savedErrno);
}

void MqttClient::run() {
    pthread_setname_np(pthread_self(), "mqtt"); // for top -H and the benchmark
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (phase_ == Phase::Down) {
            if (SteadyClock::now() < nextAttempt_) {
                changed_.wait_until(lock, nextAttempt_);
                continue;
            }
            // Leftovers of the last attempt are cleared so they do not colour this attempt's
            // reason.
            refusal_.clear();
            {
                const std::lock_guard errorLock(errorMutex_);
                lastError_.clear();
            }
            // Out of reach of wake() and the destructor while it is replaced (phase_ is Down).
            mosquitto* previous = std::exchange(mosq_, nullptr);
            lock.unlock();
            if (previous)
                mosquitto_destroy(previous);
            mosquitto* fresh = nullptr;
            const std::string problem = connectNew(fresh);
            lock.lock();
            // Stored even when set-up failed, so the next pass or the destructor destroys the
            // half-made instance.
            mosq_ = fresh;
            if (stopping_)
                break;
            if (!problem.empty()) {
                attemptFailed(withDetail(problem));
                continue;
            }
            phase_ = Phase::Connecting;
            attemptStarted_ = SteadyClock::now();
            continue;
        }
        mosquitto* const mosq = mosq_;
        lock.unlock();
        // Unlocked while the loop runs, because onConnect and onPublish lock mutex_ from inside
        // it, and wake() may publish meanwhile.
        const int rc = mosquitto_loop(mosq, kLoopTimeoutMs, 1);
        const int savedErrno = errno;
        lock.lock();
        if (stopping_)
            break;
        if (rc == MOSQ_ERR_SUCCESS && phase_ == Phase::Up) {
            send(kMqttWindow);
        } else if (rc != MOSQ_ERR_SUCCESS || !refusal_.empty()) {
            const std::string reason =
                !refusal_.empty() ? refusal_ : withDetail(errorText(rc, savedErrno));
            if (phase_ == Phase::Up)
                connectionLost(reason);
            else
                attemptFailed(reason);
        } else if (phase_ == Phase::Connecting &&
                   SteadyClock::now() - attemptStarted_ > kConnectTimeout) {
            attemptFailed("no answer from the broker");
        }
    }
}

// The reason with libmosquitto's last error line, which names what TLS found wrong.
std::string MqttClient::withDetail(const std::string& reason) {
    const std::lock_guard errorLock(errorMutex_);
    return lastError_.empty() ? reason : reason + " (" + lastError_ + ")";
}

// With the lock held.
void MqttClient::attemptFailed(const std::string& reason) {
    phase_ = Phase::Down;
    // A reason is logged once per run of identical failures, not on every retry.
    if (reason != loggedReason_) {
        log_.Log("ERROR: MQTT broker " + where() + ": " + reason, 0);
        loggedReason_ = reason;
    }
    nextAttempt_ = SteadyClock::now() + backoff_;
    backoff_ = std::min(backoff_ * 2, kMaxBackoff);
}

// With the lock held.
void MqttClient::connectionLost(const std::string& reason) {
    phase_ = Phase::Down;
    log_.Log("MQTT connection to " + where() + " lost: " + reason, 1);
    // Cleared so the first failure after a loss is logged even if it repeats an earlier reason;
    // the retries then wait 1 s, then 2 s.
    loggedReason_.clear();
    backoff_ = std::chrono::seconds(1);
    nextAttempt_ = SteadyClock::now() + backoff_;
    backoff_ *= 2;
}

void MqttClient::onConnect(mosquitto*, void* self, int rc) {
    auto* c = static_cast<MqttClient*>(self);
    {
        const std::lock_guard lock(c->mutex_);
        if (rc != 0) {
            c->refusal_ = mosquitto_connack_string(rc);
            return;
        }
        c->phase_ = Phase::Up;
        c->backoff_ = std::chrono::seconds(1);
        c->loggedReason_.clear();
        std::vector<MqttMessage> unacknowledged;
        // Each attempt uses a new clean-session instance, so events it left unacknowledged go back
        // to the queue and inFlight_ starts over.
        for (auto& [mid, message] : c->inFlightEvents_)
            unacknowledged.push_back(std::move(message));
        c->inFlightEvents_.clear();
        c->inFlight_ = 0;
        c->queue_.requeueEvents(std::move(unacknowledged));
        c->queue_.resendStates();
        c->log_.Log("MQTT connected to " + c->where() + ".", 1);
        if (const uint64_t dropped = c->queue_.takeDropped(); dropped > 0)
            c->log_.Log("ERROR: MQTT " + std::to_string(dropped) +
                            " alarm events dropped: the queue was full.",
                        0);
    }
    c->changed_.notify_all();
}

void MqttClient::onPublish(mosquitto*, void* self, int mid) {
    auto* c = static_cast<MqttClient*>(self);
    {
        const std::lock_guard lock(c->mutex_);
        // Floored at 0, since the destructor's offline message is acknowledged here without ever
        // having been counted.
        c->inFlight_ = std::max(0, c->inFlight_ - 1);
        // A mid not in the map, as for states and QoS-0 events, erases nothing.
        c->inFlightEvents_.erase(mid);
        if (mid == c->offlineMid_)
            c->offlineSent_ = true;
    }
    c->changed_.notify_all();
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR)
        return;
    auto* c = static_cast<MqttClient*>(self);
    // Uses errorMutex_ rather than mutex_, so it never waits on mutex_; only the latest error line
    // is kept.
    const std::lock_guard lock(c->errorMutex_);
    c->lastError_ = text;
}

void MqttClient::wake() {
    const std::lock_guard lock(mutex_);
    // Sends one message per call, and only while Up; run() sends the rest after each loop pass.
    send(1);
}

void MqttClient::send(int limit) {
    // At most `limit` messages per call, and never more than kMqttWindow unacknowledged, matching
    // the bound set on the instance.
    for (int sent = 0; sent < limit && phase_ == Phase::Up && !stopping_ && inFlight_ < kMqttWindow;
         ++sent) {
        std::optional<MqttQueue::Item> item = queue_.next();
        if (!item)
            return;
        const MqttMessage& m = item->message;
        int mid = 0;
        const int rc =
            mosquitto_publish(mosq_, &mid, m.topic.c_str(), static_cast<int>(m.payload.size()),
                              m.payload.data(), m.qos, m.retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            // The connection is going: states go again after the next connect, events are kept.
            if (item->event)
                queue_.requeueEvents({std::move(item->message)});
            return;
        }
        ++inFlight_;
        // Only events with QoS above 0 are kept, keyed by mid so onPublish can release them.
        if (item->event && m.qos > 0)
            inFlightEvents_.emplace(mid, std::move(item->message));
    }
}

} // namespace lw
