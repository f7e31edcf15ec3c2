#pragma once
// How each polled unit answers: polls sent, replies accepted, CRC errors, misses, the time of
// the last good reply and the reply time, and whether the unit counts as lost. The owner of the
// port reports what happens on the line; losing a unit and hearing from it again come back as
// events for the log, the mail and the status file. Times are local date-times (days since
// 1899-12-30), as the clock gives them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FrameBuffer.h"
#include "TankRecord.h"

namespace lw {

inline constexpr int kDefaultLostAfter = 3;

enum class UnitState : uint8_t {
    Unknown, // polled, never heard from, and not yet missed often enough to be lost
    Ok,
    Lost,
};

// "Unknown", "OK", "Lost".
std::string_view unitStateText(UnitState state);

struct UnitHealth {
    int address = 0;
    // Tank IDs of the unit: those the poll list was built from, then those its frames carried,
    // in first-seen order, without repeats.
    std::vector<std::string> tanks;
    UnitState state = UnitState::Unknown;
    uint64_t polls = 0;
    uint64_t replies = 0;
    uint64_t crcErrors = 0;
    uint64_t misses = 0;
    int consecutiveMisses = 0;
    std::optional<double> lastReply; // date-time of the last accepted reply
    // Request sent -> frame accepted, over the replies that answered the awaited request (a late
    // reply, after the next request went out, has no time of its own).
    uint64_t timedReplies = 0;
    double replyMsMean = 0;
    double replyMsMax = 0;

    bool operator==(const UnitHealth&) const = default;
};

struct LinkEvent {
    enum class Kind : uint8_t { Lost, Restored };
    Kind kind;
    UnitHealth unit; // as it stands after the event
};

// The unit's tank IDs in one text, `separator` between them.
std::string tankIdsText(const UnitHealth& unit, std::string_view separator);

// The log line of an event: "Communication lost with unit 12 (tanks 9012, 10012)." or
// "Communication restored with unit 12.".
std::string linkEventText(const LinkEvent& event);

// A unit to poll and the tank IDs it is known to report for.
struct PolledUnit {
    int address = 0;
    std::vector<std::string> tanks;
};

class LinkHealth {
public:
    explicit LinkHealth(int lostAfter = kDefaultLostAfter);

    // Consecutive misses after which a unit is lost; 0: never lost (the counters still count).
    void setLostAfter(int lostAfter);
    int lostAfter() const { return lostAfter_; }

    // The poll list changed: units still polled keep their counters (and take the tanks given
    // first), units no longer polled are dropped, new ones start Unknown. Units in the order
    // given.
    void setUnits(std::span<const PolledUnit> units);

    // A request to `address` went out. A request still awaiting its reply counts as a miss of
    // its unit first, which may lose that unit. A unit not in the list joins it.
    std::optional<LinkEvent> requestSent(int address, double now);
    // The awaited reply's time-out passed without an accepted frame: a miss of its unit.
    std::optional<LinkEvent> replyTimedOut();
    // Nothing is awaited any more and nothing counts as missed (the port closed, the list was
    // rebuilt): a reply may not come through no fault of the unit.
    void forgetAwaited() { awaited_.reset(); }
    // A frame from `address` was accepted, carrying `tankIds`. Ends the wait when it is the
    // awaited unit; a lost unit is restored. Frames of units not in the list are not counted.
    std::optional<LinkEvent> replyAccepted(int address, double now,
                                           std::span<const std::string> tankIds);
    // A frame failed its CRC check; `address` is its address byte.
    void crcError(int address);

    // The unit whose reply is awaited, if any.
    std::optional<int> awaiting() const;

    const std::vector<UnitHealth>& units() const { return units_; }
    const UnitHealth* unit(int address) const;
    // Goes up with every change of what units() holds: the status file is written only when it
    // moved.
    uint64_t generation() const { return generation_; }

private:
    UnitHealth* find(int address);
    std::optional<LinkEvent> miss(UnitHealth& unit);

    int lostAfter_;
    std::vector<UnitHealth> units_;
    struct Awaited {
        int address;
        double sentAt;
    };
    std::optional<Awaited> awaited_;
    uint64_t generation_ = 0;
};

// The tank IDs an accepted frame of `registerCount` registers carries, as decimal texts, in slot
// order.
std::vector<std::string> frameTankIds(const FrameBuffer& rx, int registerCount);

// Stale values: a tank whose last update is more than `staleAfterSeconds` before `now` (0:
// never); a tank never updated is not. The age is in seconds.
inline constexpr int kMinimumStaleAfterSeconds = 30;
std::optional<double> rowAgeSeconds(const TankRecord& row, double now);
bool isStale(const TankRecord& row, double now, int staleAfterSeconds);
// The stale limit: `setting` when it is 0 or more; otherwise three sweeps of the poll list
// (`sweepMs` each), and at least 30 seconds.
int staleAfterSeconds(int setting, double sweepMs);

} // namespace lw
