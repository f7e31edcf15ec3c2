/*
 * Runs the historian's worker. The constructor starts run on its own thread, and add and status
 * are called from other threads. Those threads share the queue, the stop flag, the status and the
 * spool count under mutex_, while the session, the spool and the retry state belong to the worker
 * alone. run keeps rows in the order they arrived: while the spool holds rows it is sent first,
 * batch by batch, and new rows join its end once they pile up. Otherwise batches go straight to
 * the database, or to the spool when that fails.
 */
#include "Historian.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace lw {
namespace {

// Seconds between attempts to reach the database, growing while it stays away.
constexpr std::array<int, 4> kRetrySeconds{1, 2, 5, 10};
// Rows that wait in memory while the spool is sent, before they join its end instead.
constexpr size_t kQueueBeforeSpool = kHistorianBatch;

constexpr std::string_view kPrefix = "Historian: ";

} // namespace

Historian::Historian(HistorianConfig config, LogSink& log, const Clock& clock)
    : config_(std::move(config)), log_(log), clock_(clock), thread_([this] { run(); }) {}

// The flag is set under the lock so the worker's wait predicate sees it; by the time the join
// returns, run has already spooled what was left in the queue.
Historian::~Historian() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// An empty batch neither takes the lock nor wakes the worker.
void Historian::add(std::vector<HistorianRecord> records) {
    if (records.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        std::move(records.begin(), records.end(), std::back_inserter(queue_));
    }
    wake_.notify_one();
}

HistorianStatus Historian::status() const {
    std::lock_guard lock(mutex_);
    HistorianStatus s = status_;
    // The backlog counts rows still in memory plus those waiting in the spool.
    s.backlog = queue_.size() + spoolPending_;
    return s;
}

std::vector<HistorianRecord> Historian::take(size_t max) {
    std::lock_guard lock(mutex_);
    const size_t n = std::min(max, queue_.size());
    std::vector<HistorianRecord> records(std::make_move_iterator(queue_.begin()),
                                         std::make_move_iterator(queue_.begin() + n));
    queue_.erase(queue_.begin(), queue_.begin() + n);
    return records;
}

void Historian::run() {
    // A spool that cannot be opened does not stop the worker: spoolFault_ keeps the reason, and
    // spool() reports each lost batch with it.
    try {
        spool_.emplace(config_.spoolFolder, config_.spoolMaxBytes);
        if (const uint64_t damaged = spool_->takeDamaged())
            log_.Log(std::string(kPrefix) + std::to_string(damaged) +
                         " damaged spool records skipped.",
                     0);
    } catch (const std::exception& e) {
        spoolFault_ = e.what();
        log_.Log(std::string(kPrefix) + "no spool: " + spoolFault_ +
                     ". Rows the database does not take are lost.",
                 0);
    }
    if (spool_) {
        std::lock_guard lock(mutex_);
        spoolPending_ = spool_->pendingRecords();
    }
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                break;
        }
        // A connection is tried only once the backoff time has passed; nextAttempt_ starts at 0,
        // so the first pass tries at once.
        if (!session_.isOpen() && clock_.now() >= nextAttempt_)
            connect();
        if (session_.isOpen() && spool_ && !spool_->empty()) {
            sendSpooled();
            // Rows that came meanwhile join the spool's end once they are many: memory stays
            // bounded and the order holds.
            bool many = false;
            {
                std::lock_guard lock(mutex_);
                many = queue_.size() >= kQueueBeforeSpool;
            }
            if (many)
                spool(take(queue_.size()));
            continue;
        }
        {
            std::unique_lock lock(mutex_);
            // Times are in days, so the gap to the next attempt is turned into milliseconds and
            // held between 10 and 1000: with 5 s left the worker waits 1000 ms, and with 3 ms left
            // it waits 10 ms.
            const auto wait =
                session_.isOpen()
                    ? std::chrono::milliseconds(1000)
                    : std::chrono::milliseconds(std::clamp<int64_t>(
                          static_cast<int64_t>((nextAttempt_ - clock_.now()) * 86400000.0), 10,
                          1000));
            wake_.wait_for(lock, wait, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                break;
        }
        // After a timeout the queue may be empty, and then nothing is sent.
        std::vector<HistorianRecord> batch = take(kHistorianBatch);
        if (!batch.empty())
            sendOrSpool(std::move(batch));
    }
    // Whatever is still in memory waits in the spool for the next run.
    std::vector<HistorianRecord> rest = take(SIZE_MAX);
    spool(rest);
}

void Historian::connect() {
    try {
        session_.open(config_.connection, config_.site);
    } catch (const PgError& e) {
        // The delay is turned into days for the clock: 5 s is 5/86400 of a day.
        nextAttempt_ =
            clock_.now() +
            kRetrySeconds[std::min<size_t>(attempts_++, kRetrySeconds.size() - 1)] / 86400.0;
        lost(e.what());
        return;
    }
    attempts_ = 0;
    {
        std::lock_guard lock(mutex_);
        status_.connected = true;
    }
    const std::string where = session_.describe();
    // Reaching the database again after a logged loss reports how many spooled rows are waiting; a
    // first connection is logged only at level 1.
    if (lostLogged_)
        log_.Log(std::string(kPrefix) + "database " + where + " reached again; " +
                     std::to_string(spool_ ? spool_->pendingRecords() : 0) +
                     " spooled rows to send.",
                 0);
    else
        log_.Log(std::string(kPrefix) + "connected to " + where + " as site " + config_.site + ".",
                 1);
    lostLogged_ = false;
    everConnected_ = true;
}

void Historian::lost(const std::string& error) {
    {
        std::lock_guard lock(mutex_);
        status_.connected = false;
    }
    if (session_.isOpen()) {
        // Refused, not cut off: try again later on a fresh connection.
        session_.close();
        nextAttempt_ = clock_.now() + kRetrySeconds.back() / 86400.0;
    }
    // A loss is logged once, until the next successful connection resets lostLogged_.
    if (lostLogged_)
        return;
    lostLogged_ = true;
    log_.Log(std::string(kPrefix) + (everConnected_ ? "database lost" : "database not reached") +
                 ", rows go to the spool: " + error,
             0);
}

void Historian::committed() {
    std::lock_guard lock(mutex_);
    status_.lastCommit = clock_.now();
    if (spool_)
        spoolPending_ = spool_->pendingRecords();
}

void Historian::sendSpooled() {
    Spool::Batch batch;
    try {
        // The spool's rows are only peeked here; they leave it at acknowledge, after the database
        // took them, so a failed send keeps them for the next try.
        batch = spool_->peek(kHistorianBatch);
    } catch (const SpoolError& e) {
        log_.Log(std::string(kPrefix) + "spool cannot be read: " + e.what(), 0);
        lost(e.what());
        return;
    }
    try {
        session_.send(config_.site, batch.records);
    } catch (const PgError& e) {
        lost(e.what());
        return;
    }
    try {
        spool_->acknowledge(batch);
    } catch (const SpoolError& e) {
        // The next run sends the batch again; the database keeps each row once.
        log_.Log(std::string(kPrefix) + e.what(), 0);
    }
    committed();
}

void Historian::sendOrSpool(std::vector<HistorianRecord> batch) {
    if (session_.isOpen()) {
        try {
            session_.send(config_.site, batch);
            committed();
            return;
        } catch (const PgError& e) {
            lost(e.what());
        }
    }
    spool(batch);
}

void Historian::spool(std::span<const HistorianRecord> records) {
    if (records.empty())
        return;
    std::string fault;
    if (spool_) {
        try {
            spool_->append(records);
        } catch (const SpoolError& e) {
            fault = e.what();
        }
        // Rows the spool dropped to stay under its size are logged with the limit in whole MiB, by
        // integer division: 104857600 bytes shows as 100 MB.
        if (const uint64_t dropped = spool_->takeDropped())
            log_.Log(std::string(kPrefix) + "spool over " +
                         std::to_string(config_.spoolMaxBytes / (1024 * 1024)) +
                         " MB: " + std::to_string(dropped) + " oldest rows dropped.",
                     0);
        std::lock_guard lock(mutex_);
        spoolPending_ = spool_->pendingRecords();
    } else {
        fault = spoolFault_;
    }
    if (fault.empty())
        return;
    log_.Log(std::string(kPrefix) + std::to_string(records.size()) +
                 " rows lost: the spool cannot be written: " + fault,
             0);
}

} // namespace lw
