#pragma once
// What the console shows, handed from the collector's thread to the web server's threads: per
// topic ("tanks", "units", later more) an ordered set of items, each a JSON object kept as text
// under its key; a version that every change moves on; and the recent changes as server-sent
// events in a ring of bounded size. One thread publishes; any number read. A publisher never
// waits for a reader but to copy a few pointers, and a reader that falls further behind than
// the ring holds is told so and dropped instead of holding anything up.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lw {

class LiveHub {
public:
    struct Item {
        std::string key;
        std::string json; // one JSON object
    };

    // `backlogBytes`: how much of the recent events the ring keeps; a stream further behind
    // than that is lagging.
    explicit LiveHub(std::vector<std::string> topics, size_t backlogBytes);

    // Publisher: the changed items of a topic (new ones go last) and the keys that left it, as
    // one event "event: <topic>" with data {"version":N,"<topic>":[...],"removed":[...]}.
    void publish(std::string_view topic, std::vector<Item> changed,
                 const std::vector<std::string>& removed = {});
    // Members added to the full state's object, e.g. "\"staleAfter\":30"; empty: none.
    void setStateFields(std::string fields);
    // A comment line every stream gets: it finds connections that went away.
    void keepAlive();
    // Every stream ends at its next read; nothing is published after this.
    void close();

    // Readers: {"version":N,"<topic>":[...]} with the items in order.
    std::string topicJson(std::string_view topic) const;
    std::optional<std::string> itemJson(std::string_view topic, std::string_view key) const;
    uint64_t version() const;

    // One client's stream: a full state first ("event: state", data {"version":N, the state
    // fields, `extraFields`, every topic}), then every event after it.
    class Stream {
    public:
        enum class Read { Data, Waiting, Lagging, Closed };
        // Copies up to `max` bytes of what is due into `out`. With nothing due it calls
        // `suspend` (under the hub's lock, so no event can slip in between) and the stream is
        // woken through `wake` by the next event; then: Waiting.
        Read read(std::string& out, size_t max, const std::function<void()>& suspend);

    private:
        friend class LiveHub;
        explicit Stream(LiveHub& hub) : hub_(hub) {}
        LiveHub& hub_;
        uint64_t next_ = 0; // the version of the next event it is owed
        std::string pending_;
    };
    // `wake` is called from the publisher's thread after an event, for a stream that was
    // waiting; it must not call back into the hub.
    std::shared_ptr<Stream> subscribe(std::string_view extraFields, std::function<void()> wake);
    // The stream will not be read again (its connection ended).
    void unsubscribe(const Stream& stream);

private:
    struct Topic {
        std::string name;
        std::vector<std::string> keys;
        std::vector<std::shared_ptr<const std::string>> items;
        std::unordered_map<std::string, size_t> index;
    };
    struct Event {
        uint64_t version;
        std::shared_ptr<const std::string> text;
    };

    Topic* find(std::string_view name);
    const Topic* find(std::string_view name) const;
    void append(std::string text);                    // under lock_
    std::vector<std::function<void()>> takeWaiters(); // under lock_

    const size_t backlogBytes_;
    mutable std::mutex lock_;
    std::vector<Topic> topics_;
    std::string stateFields_;
    uint64_t version_ = 0;
    std::deque<Event> ring_;
    size_t ringBytes_ = 0;
    bool closed_ = false;
    std::unordered_map<const Stream*, std::function<void()>> wakers_;
    std::vector<const Stream*> waiting_;
};

} // namespace lw
