/*
 * Submits mail on one worker thread and hands each result back on the owner's thread. submit
 * queues an Entry under lock_, and run takes the entries one at a time, submits each and queues a
 * Finished record. A queued call of deliverFinished on the owner's thread then calls the matching
 * `done` from done_, which only the owner's thread touches.
 */
#include "MailOutbox.h"

#include <algorithm>
#include <optional>

namespace lw {

MailOutbox::MailOutbox(size_t capacity, SmtpTimeouts timeouts, QObject* parent)
    : QObject(parent), capacity_(std::max<size_t>(1, capacity)), timeouts_(timeouts),
      worker_([this] { run(); }) {}

MailOutbox::~MailOutbox() {
    halt();
}

void MailOutbox::submit(Job job, Done done, uint64_t group) {
    // Once halted, the worker has been joined, so the mail is answered with Abandoned at once,
    // inside this call.
    if (!worker_.joinable()) {
        done({SmtpOutcome::Result::Abandoned, std::string(kStopping), false});
        return;
    }
    // done_ is filled before the entry is queued, so every result that comes back finds its
    // callback.
    const uint64_t id = nextId_++;
    done_.emplace(id, std::move(done));
    std::optional<uint64_t> pushedOut;
    {
        std::lock_guard lock(lock_);
        if (waiting_.size() >= capacity_) {
            // The oldest waiting mail makes room. Its Abandoned result is posted rather than
            // called here, so `done` never runs inside submit.
            pushedOut = waiting_.front().id;
            waiting_.pop_front();
        }
        waiting_.push_back({id, group, std::move(job)});
    }
    wake_.notify_one();
    if (pushedOut) {
        // Reported like any other result, after the ones already on their way.
        const SmtpOutcome outcome{SmtpOutcome::Result::Abandoned, std::string(kQueueFull), false};
        QMetaObject::invokeMethod(
            this, [this, id = *pushedOut, outcome] { deliver(id, outcome); }, Qt::QueuedConnection);
    }
}

void MailOutbox::stop() {
    halt();
    deliverFinished();
    std::vector<uint64_t> left;
    for (const auto& [id, done] : done_)
        left.push_back(id);
    // Ids count up in the order mails are queued, so sorting them gives queue order.
    std::sort(left.begin(), left.end());
    const SmtpOutcome stopping{SmtpOutcome::Result::Abandoned, std::string(kStopping), false};
    for (const uint64_t id : left)
        deliver(id, stopping);
}

void MailOutbox::halt() {
    if (!worker_.joinable())
        return;
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        waiting_.clear();
    }
    // abort_ is passed to submitMail, so the mail being sent is cut short instead of being waited
    // out before join.
    abort_ = true;
    wake_.notify_all();
    worker_.join();
}

void MailOutbox::run() {
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_)
                return;
            entry = std::move(waiting_.front());
            waiting_.pop_front();
        }
        const SmtpOutcome outcome =
            submitMail(entry.job.settings, entry.job.mail, entry.job.emptyHost, timeouts_, &abort_);
        {
            std::lock_guard lock(lock_);
            Finished finished{entry.id, outcome, {}};
            // A failure other than a refused recipient ends the group: its waiting mails leave the
            // queue and are listed to be reported as Cancelled right after this result. Group 0
            // never does this.
            if (outcome.result == SmtpOutcome::Result::Failed && !outcome.recipientRefused &&
                entry.group != 0)
                std::erase_if(waiting_, [&](const Entry& e) {
                    if (e.group == entry.group)
                        finished.cancelled.push_back(e.id);
                    return e.group == entry.group;
                });
            finished_.push_back(std::move(finished));
        }
        QMetaObject::invokeMethod(
            this, [this] { deliverFinished(); }, Qt::QueuedConnection);
    }
}

void MailOutbox::deliverFinished() {
    for (;;) {
        Finished finished;
        {
            std::lock_guard lock(lock_);
            if (finished_.empty())
                return;
            finished = std::move(finished_.front());
            finished_.pop_front();
        }
        deliver(finished.id, finished.outcome);
        const SmtpOutcome notTried{SmtpOutcome::Result::Cancelled, {}, false};
        for (const uint64_t c : finished.cancelled)
            deliver(c, notTried);
    }
}

void MailOutbox::deliver(uint64_t id, const SmtpOutcome& outcome) {
    const auto it = done_.find(id);
    if (it == done_.end())
        return;
    // The callback is moved out and its entry erased before it runs, so a `done` that calls submit
    // finds done_ consistent.
    const Done done = std::move(it->second);
    done_.erase(it);
    done(outcome);
}

} // namespace lw
