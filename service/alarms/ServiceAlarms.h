#pragma once
// The collector's alarms: the engine fed with each accepted frame and the units' link events,
// its limits and state files, its journal written off the polling thread, and the operators'
// acts from the console's threads. Thread-safe: the collector's thread evaluates, any thread
// acknowledges, shelves, changes limits or reads; each call holds one lock for the engine's work
// only (file writes go to the writer's thread). The transitions also wait in an outbox for the
// collector's thread, which mails and publishes them. Pure: no Qt, the clock is passed in.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "AlarmEngine.h"
#include "AlarmJournal.h"
#include "AlarmLimits.h"
#include "Formats.h"
#include "LinkHealth.h"
#include "LogSink.h"
#include "TankTable.h"

namespace lw {

// The answer to an operator's act.
enum class AlarmActResult {
    Done,
    NoSuchAlarm, // the key names no alarm that is listed (Normal, or never raised)
    NotAllowed,  // the alarm is listed but the act does not apply (already acknowledged...)
    BadRequest,  // limits that cannot be used, a shelving time out of range
};

inline constexpr int kDefaultRenotifyMinutes = 60;

class ServiceAlarms {
public:
    ServiceAlarms(std::filesystem::path folder, Formats formats, LogSink& log);
    // The state file gets the alarms as they stand last, then the writer finishes.
    ~ServiceAlarms();

    // Start-up: the limits table and the alarms a restart keeps. A file that cannot be read is
    // logged at level 0 and left alone (the limits: none are used until it reads).
    void load();
    // Unacknowledged high-priority alarms are mailed again this often; 0: never.
    void setRenotifyMinutes(int minutes);
    // Called (outside the lock, on the acting thread) after an operator's act changed anything,
    // so the owner can publish without waiting for its next tick.
    void setChangeObserver(std::function<void()> observer);

    // Collector's thread. The tank names the journal rows carry, from the monitor's tank list.
    void setTankNames(const TankTable& tankList);
    // The tanks of an accepted frame, with the table that holds their rows now.
    void tanksUpdated(std::span<const uint32_t> tankIds, const TankTable& lastData, double now);
    // A unit was lost or answers again: its tanks' communication loss.
    void linkEvent(const LinkEvent& event, double now);
    // Every second: shelvings that ran out, reminders due, and the state file when the alarms
    // changed since (so a burst of transitions costs the polling thread one snapshot a second,
    // not one a frame; the operators' acts save it at once).
    void tick(double now);
    // The transitions since the last call, in order, with their tank names; and the alarms to
    // mail again.
    std::vector<AlarmJournalRow> takeTransitions();
    std::vector<ActiveAlarm> takeReminders();

    // Any thread: the operators' acts, journaled with `user`.
    AlarmActResult acknowledge(const AlarmKey& key, const std::string& user,
                               const std::string& comment, double now);
    AlarmActResult shelve(const AlarmKey& key, int hours, const std::string& user,
                          const std::string& reason, double now);
    AlarmActResult unshelve(const AlarmKey& key, const std::string& user, double now);
    // Replaces a tank's limits and saves the table; `problem` gets why they cannot be used
    // (BadRequest) or why the file could not be saved (the limits then still apply).
    AlarmActResult setTankLimits(uint32_t tankId, const TankLimits& limits, const std::string& user,
                                 double now, std::string* problem = nullptr);

    // Any thread: what the lists show.
    std::vector<ActiveAlarm> activeAlarms(double now) const;
    AlarmSummary summary(double now) const;
    AlarmLimits limits() const;
    std::string tankName(uint32_t tankId) const;
    uint64_t generation() const;

    const std::filesystem::path& folder() const { return folder_; }
    // Waits until the journal and the state file hold everything so far (tests, shutdown).
    void flush() { writer_.flush(); }

private:
    // Under lock_: names the rows from `first` on, sends them to the journal and the outbox.
    void record(size_t first);
    // Under lock_: the state file, when the alarms changed since it was last sent.
    void saveState();
    void notify();

    std::filesystem::path folder_;
    Formats formats_;
    LogSink& log_;
    mutable std::mutex lock_;
    AlarmEngine engine_;
    std::unordered_map<uint32_t, std::string> names_;
    std::vector<AlarmJournalRow> rows_;  // the outbox
    std::vector<AlarmJournalRow> fresh_; // a call's transitions, reused
    std::vector<ActiveAlarm> reminders_;
    uint64_t savedGeneration_ = 0;
    int renotifyMinutes_ = kDefaultRenotifyMinutes;
    std::function<void()> observer_;
    AlarmFileWriter writer_; // last: its thread ends first
};

} // namespace lw
