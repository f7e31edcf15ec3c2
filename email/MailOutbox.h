#pragma once
// The programs' mail thread: mails wait here in the order they were queued and are submitted
// one after the other, so that a slow or silent server holds up nothing but other mail. Each
// mail's result comes back on the thread that owns the outbox, in order.
//
// The queue is bounded: a mail queued while it is full pushes the oldest waiting mail out, and
// that mail's result says so (its owner logs it), so nothing is dropped without a word. The
// same holds when the program stops: see stop().

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "SmtpSender.h"

namespace lw {

class MailOutbox final : public QObject {
    Q_OBJECT
public:
    struct Job {
        SmtpSettings settings;
        MailContent mail;
        EmptyHost emptyHost = EmptyHost::Skip;
    };
    using Done = std::function<void(const SmtpOutcome&)>;

    static constexpr size_t kDefaultCapacity = 100;
    // The texts of the Result::Abandoned of a mail pushed out of a full queue, and of one still
    // waiting when the outbox stopped.
    static constexpr std::string_view kQueueFull = "the mail queue is full";
    static constexpr std::string_view kStopping = "not sent, the program is stopping";

    explicit MailOutbox(size_t capacity = kDefaultCapacity, SmtpTimeouts timeouts = {},
                        QObject* parent = nullptr);
    // Ends the mail thread as stop() does, but calls no `done`: their owners may be gone.
    ~MailOutbox() override;

    // Queues a mail; `done` is called on this object's thread once its submission returned.
    // The mails of one `group` (other than 0) share their fate: when one fails for any reason
    // but its recipient, those of the group still waiting are not tried, and their `done` gets
    // Result::Cancelled, after the failure. After stop(), `done` gets Result::Abandoned at once.
    void submit(Job job, Done done, uint64_t group = 0);
    // Mails whose result has not come back yet.
    size_t pending() const { return done_.size(); }

    // Ends the mail thread: the mail being submitted is cancelled (within about a second). Then,
    // here and in the order the mails were queued, the results that came back are handed on,
    // and every other mail's `done` gets Result::Abandoned with kStopping.
    void stop();

private:
    struct Entry {
        uint64_t id;
        uint64_t group;
        Job job;
    };
    // A result from the mail thread, and the ids of the group's mails it cancelled.
    struct Finished {
        uint64_t id = 0;
        SmtpOutcome outcome;
        std::vector<uint64_t> cancelled;
    };

    void run();
    void halt();
    // Hands on the results that came back from the mail thread.
    void deliverFinished();
    void deliver(uint64_t id, const SmtpOutcome& outcome);

    const size_t capacity_;
    const SmtpTimeouts timeouts_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Entry> waiting_;
    std::deque<Finished> finished_;
    bool stopping_ = false;
    std::atomic<bool> abort_{false};
    // Owned by this object's thread.
    std::unordered_map<uint64_t, Done> done_;
    uint64_t nextId_ = 1;
    std::thread worker_;
};

} // namespace lw
