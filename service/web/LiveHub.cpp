/*
 * Keeps per-topic item lists and a ring of formatted server-sent events under one mutex. publish
 * updates a topic, formats one event and appends it with the next version. subscribe snapshots
 * every topic at the current version and points the stream at the event after it. Stream::read
 * copies owed events from the ring, or registers the stream as waiting when none are due; wakers
 * run outside the lock after the next publish, keepAlive or close. Item texts are shared pointers,
 * so snapshots copy pointers under the lock and are joined outside it.
 */
#include "LiveHub.h"

#include <algorithm>

namespace lw {
namespace {

constexpr std::string_view kKeepAlive = ": keep-alive\n\n";

void appendJsonString(std::string& out, std::string_view text) {
    // Keys are tank IDs and unit addresses: digits, but escaped all the same.
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        // Bytes below 0x20 are dropped, not escaped.
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    out += '"';
}

void appendArray(std::string& out, const std::vector<std::shared_ptr<const std::string>>& items) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += *items[i];
    }
    out += ']';
}

} // namespace

LiveHub::LiveHub(std::vector<std::string> topics, size_t backlogBytes)
    : backlogBytes_(backlogBytes) {
    for (std::string& name : topics)
        topics_.push_back({std::move(name), {}, {}, {}});
}

LiveHub::Topic* LiveHub::find(std::string_view name) {
    const auto it = std::find_if(topics_.begin(), topics_.end(),
                                 [&](const Topic& t) { return t.name == name; });
    return it == topics_.end() ? nullptr : &*it;
}

const LiveHub::Topic* LiveHub::find(std::string_view name) const {
    // The const overload reuses the other; the search changes nothing.
    return const_cast<LiveHub*>(this)->find(name);
}

void LiveHub::publish(std::string_view topicName, std::vector<Item> changed,
                      const std::vector<std::string>& removed) {
    // Nothing changed: no event is made and the version does not move.
    if (changed.empty() && removed.empty())
        return;
    // The texts are made shared before the lock is taken, and the same pointers go into the topic
    // and into the event.
    std::vector<std::shared_ptr<const std::string>> texts;
    texts.reserve(changed.size());
    for (Item& item : changed)
        texts.push_back(std::make_shared<const std::string>(std::move(item.json)));

    std::vector<std::function<void()>> wake;
    {
        const std::lock_guard guard(lock_);
        Topic* topic = find(topicName);
        if (!topic || closed_)
            return;
        for (size_t i = 0; i < changed.size(); ++i) {
            // A new key goes at the end of the order, with its position in index; a known key
            // keeps its place and only its text changes.
            const auto [it, added] = topic->index.try_emplace(changed[i].key, topic->items.size());
            if (added) {
                topic->keys.push_back(changed[i].key);
                topic->items.push_back(texts[i]);
            } else {
                topic->items[it->second] = texts[i];
            }
        }
        // Changes are applied first, so a key both changed and removed in one call ends up
        // removed. Removed keys the topic does not hold are still listed in the event.
        bool gone = false;
        for (const std::string& key : removed)
            if (const auto it = topic->index.find(key); it != topic->index.end()) {
                topic->items[it->second].reset();
                gone = true;
            }
        // Compaction keeps the survivors in order and rebuilds index so every position matches
        // again; e.g. keys a, b, c with b removed become a, c with c at position 1.
        if (gone) {
            std::vector<std::string> keys;
            std::vector<std::shared_ptr<const std::string>> items;
            topic->index.clear();
            for (size_t i = 0; i < topic->items.size(); ++i)
                if (topic->items[i]) {
                    topic->index.emplace(topic->keys[i], keys.size());
                    keys.push_back(std::move(topic->keys[i]));
                    items.push_back(std::move(topic->items[i]));
                }
            topic->keys = std::move(keys);
            topic->items = std::move(items);
        }

        // version_ + 1 is the number append is about to give this event, so the data and the ring
        // agree.
        std::string text = "event: " + topic->name +
                           "\ndata: {\"version\":" + std::to_string(version_ + 1) + ",\"" +
                           topic->name + "\":";
        // Only the changed items go into the event, not the whole topic.
        appendArray(text, texts);
        text += ",\"removed\":[";
        for (size_t i = 0; i < removed.size(); ++i) {
            if (i)
                text += ',';
            appendJsonString(text, removed[i]);
        }
        text += "]}\n\n";
        append(std::move(text));
        wake = takeWaiters();
    }
    // Wakers run after the lock is released.
    for (const auto& w : wake)
        w();
}

void LiveHub::setStateFields(std::string fields) {
    const std::lock_guard guard(lock_);
    stateFields_ = std::move(fields);
}

void LiveHub::keepAlive() {
    std::vector<std::function<void()>> wake;
    {
        const std::lock_guard guard(lock_);
        if (closed_)
            return;
        append(std::string(kKeepAlive));
        wake = takeWaiters();
    }
    for (const auto& w : wake)
        w();
}

void LiveHub::close() {
    std::vector<std::function<void()>> wake;
    {
        const std::lock_guard guard(lock_);
        closed_ = true;
        wake = takeWaiters();
    }
    for (const auto& w : wake)
        w();
}

// Each event gets the next version, with no gaps. The oldest events go while the ring exceeds
// backlogBytes_, but the newest always stays even when it alone is larger; e.g. with 100 bytes and
// two events of 60, the first goes and 60 remain.
void LiveHub::append(std::string text) {
    ++version_;
    ringBytes_ += text.size();
    ring_.push_back({version_, std::make_shared<const std::string>(std::move(text))});
    while (ring_.size() > 1 && ringBytes_ > backlogBytes_) {
        ringBytes_ -= ring_.front().text->size();
        ring_.pop_front();
    }
}

std::vector<std::function<void()>> LiveHub::takeWaiters() {
    std::vector<std::function<void()>> wake;
    wake.reserve(waiting_.size());
    // Only streams still subscribed are woken. waiting_ is cleared, so a stream is woken once per
    // wait and must read again to wait again.
    for (const Stream* s : waiting_)
        if (const auto it = wakers_.find(s); it != wakers_.end())
            wake.push_back(it->second);
    waiting_.clear();
    return wake;
}

std::string LiveHub::topicJson(std::string_view name) const {
    std::vector<std::shared_ptr<const std::string>> items;
    uint64_t version = 0;
    {
        const std::lock_guard guard(lock_);
        if (const Topic* topic = find(name))
            items = topic->items;
        version = version_;
    }
    std::string out = "{\"version\":" + std::to_string(version) + ",\"" + std::string(name) + "\":";
    appendArray(out, items);
    out += '}';
    return out;
}

std::optional<std::string> LiveHub::itemJson(std::string_view name, std::string_view key) const {
    const std::lock_guard guard(lock_);
    const Topic* topic = find(name);
    if (!topic)
        return std::nullopt;
    // The index's key is std::string with no heterogeneous lookup, hence the copy.
    const auto it = topic->index.find(std::string(key));
    if (it == topic->index.end())
        return std::nullopt;
    return *topic->items[it->second];
}

uint64_t LiveHub::version() const {
    const std::lock_guard guard(lock_);
    return version_;
}

std::shared_ptr<LiveHub::Stream> LiveHub::subscribe(std::string_view extraFields,
                                                    std::function<void()> wake) {
    // Stream's constructor is private to the hub, so make_shared cannot build it.
    auto stream = std::shared_ptr<Stream>(new Stream(*this));
    std::vector<std::pair<std::string, std::vector<std::shared_ptr<const std::string>>>> topics;
    std::string fields;
    uint64_t version = 0;
    {
        const std::lock_guard guard(lock_);
        for (const Topic& t : topics_)
            topics.emplace_back(t.name, t.items);
        fields = stateFields_;
        version = version_;
        // Set under the same lock as the snapshot: the stream is owed exactly the events after the
        // state it is sent, none missed and none twice.
        stream->next_ = version_ + 1;
        wakers_.emplace(stream.get(), std::move(wake));
    }
    // Built outside the lock: a thousand tanks take a while to join.
    std::string& text = stream->pending_;
    text = "event: state\ndata: {\"version\":" + std::to_string(version);
    for (const std::string_view f : {std::string_view(fields), extraFields})
        if (!f.empty())
            text.append(",").append(f);
    for (const auto& [name, items] : topics) {
        text += ",\"" + name + "\":";
        appendArray(text, items);
    }
    text += "}\n\n";
    return stream;
}

void LiveHub::unsubscribe(const Stream& stream) {
    const std::lock_guard guard(lock_);
    wakers_.erase(&stream);
    std::erase(waiting_, &stream);
}

LiveHub::Stream::Read LiveHub::Stream::read(std::string& out, size_t max,
                                            const std::function<void()>& suspend) {
    out.clear();
    if (pending_.empty()) {
        const std::lock_guard guard(hub_.lock_);
        if (hub_.closed_)
            return Read::Closed;
        // The event it is owed has already left the ring.
        if (!hub_.ring_.empty() && next_ < hub_.ring_.front().version)
            return Read::Lagging;
        // Events are numbered without gaps: the owed one sits at a known place in the ring.
        const uint64_t first = hub_.ring_.empty() ? hub_.version_ + 1 : hub_.ring_.front().version;
        // E.g. a ring holding versions 5 to 8 with next_ at 7 starts at index 2. Whole events are
        // copied until pending_ reaches max, so it may hold more than max; the rest is served by
        // later reads.
        for (size_t i = next_ - first; i < hub_.ring_.size() && pending_.size() < max; ++i) {
            pending_ += *hub_.ring_[i].text;
            ++next_;
        }
        if (pending_.empty()) {
            hub_.waiting_.push_back(this);
            suspend();
            return Read::Waiting;
        }
    }
    // pending_ is served first, without the lock, and must be drained before the ring is looked at
    // again.
    const size_t n = std::min(max, pending_.size());
    out.assign(pending_, 0, n);
    pending_.erase(0, n);
    return Read::Data;
}

} // namespace lw
