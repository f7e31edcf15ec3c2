/*
 * Keeps per-unit statistics of the serial link from what the port owner reports, and turns the
 * moments a unit is lost or heard from again into events. Only one request is awaited at a time:
 * requestSent records it and first settles any earlier one as a miss, replyTimedOut settles it as
 * a miss, and replyAccepted settles it as answered and times the reply. Misses go through miss(),
 * which marks a unit Lost once its consecutive misses reach lostAfter_. Changes to the counters
 * raise generation_, though setUnits raises it only when the list really differs. Helpers below
 * format events, read tank IDs out of frames and judge stale rows.
 */
#include "LinkHealth.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "DateTime.h"
#include "FrameDecoder.h"

namespace lw {
namespace {

// Seconds in a day, for turning a difference of date-times (in days) into seconds.
constexpr double kSecondsPerDay = kMsPerDay / 1000;

// Appends each ID not already present, so first-seen order is kept and repeats are dropped.
void addTanks(std::vector<std::string>& tanks, std::span<const std::string> ids) {
    for (const std::string& id : ids)
        if (std::ranges::find(tanks, id) == tanks.end())
            tanks.push_back(id);
}

} // namespace

std::string_view unitStateText(UnitState state) {
    switch (state) {
    case UnitState::Ok:
        return "OK";
    case UnitState::Lost:
        return "Lost";
    case UnitState::Unknown:
        break;
    }
    return "Unknown";
}

std::string tankIdsText(const UnitHealth& unit, std::string_view separator) {
    std::string text;
    for (const std::string& id : unit.tanks) {
        if (!text.empty())
            text += separator;
        text += id;
    }
    return text;
}

std::string linkEventText(const LinkEvent& event) {
    const std::string unit = std::to_string(event.unit.address);
    if (event.kind == LinkEvent::Kind::Restored)
        return "Communication restored with unit " + unit + ".";
    return "Communication lost with unit " + unit + " (tanks " + tankIdsText(event.unit, ", ") +
           ").";
}

// A negative limit becomes 0, which miss() treats as never losing a unit.
LinkHealth::LinkHealth(int lostAfter) : lostAfter_(std::max(lostAfter, 0)) {}

void LinkHealth::setLostAfter(int lostAfter) {
    lostAfter_ = std::max(lostAfter, 0);
}

// A repeated address in `units` is skipped, so the first occurrence wins.
void LinkHealth::setUnits(std::span<const PolledUnit> units) {
    std::vector<UnitHealth> next;
    next.reserve(units.size());
    for (const PolledUnit& u : units) {
        if (std::ranges::find(next, u.address, &UnitHealth::address) != next.end())
            continue;
        UnitHealth h;
        // An existing unit's counters and state are copied over; its tanks are rebuilt with the
        // given IDs first, then its old IDs not among them.
        if (const UnitHealth* old = unit(u.address))
            h = *old;
        h.address = u.address;
        std::vector<std::string> tanks = u.tanks;
        addTanks(tanks, h.tanks);
        h.tanks = std::move(tanks);
        next.push_back(std::move(h));
    }
    // The awaited request is dropped with its unit, so it never turns into a miss.
    if (awaited_ && std::ranges::find(next, awaited_->address, &UnitHealth::address) == next.end())
        awaited_.reset();
    // Compared field by field, so re-sending the same list leaves generation_ unchanged.
    if (next != units_) {
        units_ = std::move(next);
        ++generation_;
    }
}

std::optional<LinkEvent> LinkHealth::requestSent(int address, double now) {
    // Settled before the new wait is recorded; the returned event may therefore concern a
    // different unit than `address`.
    std::optional<LinkEvent> event = replyTimedOut();
    UnitHealth* u = find(address);
    if (!u) {
        units_.push_back({});
        u = &units_.back();
        u->address = address;
    }
    ++u->polls;
    awaited_ = Awaited{address, now};
    ++generation_;
    return event;
}

std::optional<LinkEvent> LinkHealth::replyTimedOut() {
    if (!awaited_)
        return std::nullopt;
    UnitHealth* u = find(awaited_->address);
    // Cleared before the lookup: if the awaited unit was removed meanwhile, nothing is counted.
    awaited_.reset();
    return u ? miss(*u) : std::nullopt;
}

std::optional<LinkEvent> LinkHealth::replyAccepted(int address, double now,
                                                   std::span<const std::string> tankIds) {
    UnitHealth* u = find(address);
    if (!u)
        return std::nullopt;
    ++u->replies;
    addTanks(u->tanks, tankIds);
    u->lastReply = now;
    u->consecutiveMisses = 0;
    if (awaited_ && awaited_->address == address) {
        // Clamped at 0 in case the clock stepped back; only the awaited unit's reply is timed, so
        // a late reply leaves the timing alone.
        const double ms = std::max(0.0, (now - awaited_->sentAt) * kMsPerDay);
        ++u->timedReplies;
        // Running mean: after one reply of 100 ms, a second of 200 ms gives 100 + (200 - 100) / 2
        // = 150.
        u->replyMsMean += (ms - u->replyMsMean) / static_cast<double>(u->timedReplies);
        u->replyMsMax = std::max(u->replyMsMax, ms);
        awaited_.reset();
    }
    ++generation_;
    const UnitState was = u->state;
    u->state = UnitState::Ok;
    // Only Lost to Ok gives an event; a first reply from an Unknown unit is silent.
    if (was == UnitState::Lost)
        return LinkEvent{LinkEvent::Kind::Restored, *u};
    return std::nullopt;
}

void LinkHealth::crcError(int address) {
    if (UnitHealth* u = find(address)) {
        ++u->crcErrors;
        ++generation_;
    }
}

std::optional<int> LinkHealth::awaiting() const {
    if (!awaited_)
        return std::nullopt;
    return awaited_->address;
}

const UnitHealth* LinkHealth::unit(int address) const {
    const auto it = std::ranges::find(units_, address, &UnitHealth::address);
    return it == units_.end() ? nullptr : &*it;
}

UnitHealth* LinkHealth::find(int address) {
    // Reuses the const lookup; the element it finds belongs to this non-const object, so writing
    // through the pointer is allowed.
    return const_cast<UnitHealth*>(std::as_const(*this).unit(address));
}

std::optional<LinkEvent> LinkHealth::miss(UnitHealth& u) {
    ++u.misses;
    ++u.consecutiveMisses;
    ++generation_;
    // With lostAfter_ 3, the first two consecutive misses give nothing, the third gives a Lost
    // event, and later misses keep counting without another event.
    if (lostAfter_ == 0 || u.consecutiveMisses < lostAfter_ || u.state == UnitState::Lost)
        return std::nullopt;
    u.state = UnitState::Lost;
    return LinkEvent{LinkEvent::Kind::Lost, u};
}

std::vector<std::string> frameTankIds(const FrameBuffer& rx, int registerCount) {
    std::vector<std::string> ids;
    const DecodedFrame frame = decodeFrame(rx, registerCount, 0);
    for (const DecodedSlot& slot : frame.decodedSlots())
        ids.push_back(std::to_string(slot.tankId));
    return ids;
}

std::optional<double> rowAgeSeconds(const TankRecord& row, double now) {
    if (!row.DateTime)
        return std::nullopt;
    // Negative when the row's time lies after `now`.
    return (now - *row.DateTime) * kSecondsPerDay;
}

bool isStale(const TankRecord& row, double now, int staleAfterSeconds) {
    const std::optional<double> age = rowAgeSeconds(row, now);
    // With a limit of 30, an age of 31 s is stale but exactly 30 s is not.
    return staleAfterSeconds > 0 && age && *age > staleAfterSeconds;
}

int staleAfterSeconds(int setting, double sweepMs) {
    if (setting >= 0)
        return setting;
    // Example: a 5000 ms sweep gives ceil(15) = 15 s, raised to the 30 s minimum; a 20000 ms sweep
    // gives 60 s.
    const auto threeSweeps = static_cast<int>(std::ceil(3 * sweepMs / 1000));
    return std::max(kMinimumStaleAfterSeconds, threeSweeps);
}

} // namespace lw
