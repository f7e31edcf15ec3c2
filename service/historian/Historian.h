#pragma once
// The historian's thread: takes the collector's rows, sends them to the database in batches and,
// whenever the database cannot be reached or refuses a batch, keeps them in the spool; once
// it is back, the spool goes first, in order, then the rows that came meanwhile. The collector
// only hands rows over and reads the state: it never waits for the database.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "HistorianRecords.h"
#include "HistorianStatus.h"
#include "LogSink.h"
#include "PgSession.h"
#include "Spool.h"

namespace lw {

struct HistorianConfig {
    PgParams connection;
    std::string site;
    std::filesystem::path spoolFolder;
    uint64_t spoolMaxBytes = 0;
};

// Rows per transaction at most.
inline constexpr size_t kHistorianBatch = 10000;

class Historian {
public:
    // Starts the thread, which opens the spool and connects.
    Historian(HistorianConfig config, LogSink& log, const Clock& clock);
    // Rows still in memory go to the spool; then the thread ends.
    ~Historian();
    Historian(const Historian&) = delete;
    Historian& operator=(const Historian&) = delete;

    void add(std::vector<HistorianRecord> records);
    HistorianStatus status() const;

private:
    void run();
    void connect();
    // The database went away or refused a batch, in `error`'s words.
    void lost(const std::string& error);
    void sendSpooled();
    void sendOrSpool(std::vector<HistorianRecord> batch);
    void spool(std::span<const HistorianRecord> records);
    std::vector<HistorianRecord> take(size_t max); // under no lock
    void committed();

    const HistorianConfig config_;
    LogSink& log_;
    const Clock& clock_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<HistorianRecord> queue_;
    bool stopping_ = false;
    HistorianStatus status_;    // but for the backlog
    uint64_t spoolPending_ = 0; // the spool's, as the thread last saw it

    // The thread's own.
    PgSession session_;
    std::optional<Spool> spool_;
    std::string spoolFault_; // why there is no spool
    bool lostLogged_ = false;
    bool everConnected_ = false;
    int attempts_ = 0;
    double nextAttempt_ = 0;

    std::thread thread_; // last: starts when the rest is ready
};

} // namespace lw
