#pragma once
// The historian's store-and-forward spool: the rows that the database did not take, kept in a
// folder of the program folder until it does. Rows are appended in segment files
// ("0000000001.spool", ...) of the records of SpoolFormat.h, each batch in one write followed by
// a flush to the disk; "acked" names the position up to which the database committed them,
// replaced atomically after each commit. What the database committed is never sent again but
// for the last batch before a crash (its keys store it once); what was appended is never lost
// but to the bound: past `maxBytes` the oldest segment is dropped and its rows counted.
// Once everything is committed the folder is emptied. Not thread-safe: the historian's thread
// owns it.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "HistorianRecords.h"

namespace lw {

inline constexpr char kSpoolFolder[] = "HistorianSpool";

class SpoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Spool {
public:
    struct Position {
        uint64_t segment = 0;
        uint64_t offset = 0;
        bool operator==(const Position&) const = default;
    };
    struct Batch {
        std::vector<HistorianRecord> records;
        Position end; // where the next batch starts
    private:
        friend class Spool;
        std::vector<std::pair<uint64_t, uint64_t>> taken_; // records per segment
    };

    // Opens what a previous run left: segments before the acknowledged position are removed,
    // a record the last run did not finish writing is cut off. Throws SpoolError when the
    // folder cannot be made or read.
    Spool(std::filesystem::path folder, uint64_t maxBytes);

    // Appends the records in one write and flushes them to the disk. Throws SpoolError when
    // they cannot be written: they are not in the spool then.
    void append(std::span<const HistorianRecord> records);
    // The oldest records not yet acknowledged, at most `max`.
    Batch peek(size_t max);
    // The database committed the batch: it is not sent again.
    void acknowledge(const Batch& batch);

    uint64_t pendingRecords() const { return pending_; }
    bool empty() const { return pending_ == 0; }
    // Rows dropped to the bound, and damaged records skipped, since the last call.
    uint64_t takeDropped() { return std::exchange(dropped_, 0); }
    uint64_t takeDamaged() { return std::exchange(damaged_, 0); }

private:
    struct Segment {
        uint64_t number;
        uint64_t bytes;
        uint64_t records; // not yet acknowledged
    };
    std::filesystem::path segmentPath(uint64_t number) const;
    void writeAck(const Position& at);
    void removeAll();
    void dropOldest();
    uint64_t totalBytes() const;

    std::filesystem::path folder_;
    uint64_t maxBytes_;
    uint64_t segmentBytes_;
    std::deque<Segment> segments_;
    Position read_; // the acknowledged position; also where peek() starts
    uint64_t nextSegment_ = 1;
    uint64_t pending_ = 0;
    uint64_t dropped_ = 0;
    uint64_t damaged_ = 0;
};

} // namespace lw
