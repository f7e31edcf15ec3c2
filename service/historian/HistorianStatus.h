#pragma once
// What the historian shows of itself: whether it reaches the database, the rows waiting for it
// and when it last took a batch.

#include <cstdint>
#include <optional>

namespace lw {

struct HistorianStatus {
    bool connected = false;
    uint64_t backlog = 0;             // rows waiting: in memory and in the spool
    std::optional<double> lastCommit; // local date-time of the last batch the database took

    bool operator==(const HistorianStatus&) const = default;
};

} // namespace lw
