/*
 * Wraps one AlarmEngine behind one mutex, shared by the collector's thread and the console's
 * threads. Every entry point clears the shared fresh_ buffer and lets the engine append the
 * transitions it caused. record() then names those rows from names_, posts them to the writer's
 * journal and appends them to the rows_ outbox, which takeTransitions() drains. A state snapshot
 * is posted only when the engine's generation differs from savedGeneration_. The collector's calls
 * leave that to tick(), while operator acts save at once and then call the observer outside the
 * lock.
 */
#include "ServiceAlarms.h"

#include <exception>

namespace lw {

// The writer logs its own errors at level 0 through log_. folder_ is declared first and writer_
// last, so folder_ is already built when the writer receives it.
ServiceAlarms::ServiceAlarms(std::filesystem::path folder, Formats formats, LogSink& log)
    : folder_(std::move(folder)), formats_(formats), log_(log), engine_(formats),
      writer_(folder_, [this](const std::string& error) { log_.Log("ERROR: " + error, 0); }) {}

ServiceAlarms::~ServiceAlarms() {
    // Posts the final snapshot only if the generation moved since the last save. Members are
    // destroyed after this body, so the writer still receives it.
    std::lock_guard lock(lock_);
    saveState();
}

void ServiceAlarms::load() {
    std::lock_guard lock(lock_);
    try {
        // The limits and the state are loaded independently: a bad limits file does not stop the
        // kept alarms from being restored.
        engine_.setLimits(loadAlarmLimits(folder_, formats_));
    } catch (const std::exception& e) {
        log_.Log("ERROR: " + std::string(kAlarmLimitsFile) + ": " + e.what(), 0);
    }
    try {
        const std::vector<ActiveAlarm> kept = loadAlarmState(folder_);
        engine_.restore(kept);
        if (!kept.empty())
            log_.Log("Alarms kept from before the restart: " + std::to_string(kept.size()) + ".",
                     1);
    } catch (const std::exception& e) {
        log_.Log("ERROR: " + std::string(kAlarmStateFile) + ": " + e.what(), 0);
    }
    // Marks the restored state as already saved, so the first tick does not write the same alarms
    // straight back.
    savedGeneration_ = engine_.generation();
}

void ServiceAlarms::setRenotifyMinutes(int minutes) {
    std::lock_guard lock(lock_);
    // A negative setting is stored as 0, which tick() treats as never sending reminders.
    renotifyMinutes_ = minutes < 0 ? 0 : minutes;
}

void ServiceAlarms::setChangeObserver(std::function<void()> observer) {
    std::lock_guard lock(lock_);
    observer_ = std::move(observer);
}

void ServiceAlarms::setTankNames(const TankTable& tankList) {
    // The map is built without the lock and is only swapped in under it, so readers wait for the
    // swap alone.
    std::unordered_map<uint32_t, std::string> names;
    for (const TankRecord& row : tankList.rows()) {
        if (!row.ID || !row.TankName || row.TankName->empty())
            continue;
        uint32_t id = 0;
        // The ID must be 1 to 10 decimal digits, which always fits in uint64_t; the range is then
        // checked against uint32_t. For example, "007" gives 7, while "4294967296", "-3" and " 5"
        // are skipped.
        bool digits = !row.ID->empty() && row.ID->size() <= 10;
        uint64_t value = 0;
        for (const char c : *row.ID) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        if (!digits || value > UINT32_MAX)
            continue;
        id = static_cast<uint32_t>(value);
        names.try_emplace(id, *row.TankName); // the first row of an ID names it
    }
    std::lock_guard lock(lock_);
    names_ = std::move(names);
}

void ServiceAlarms::tanksUpdated(std::span<const uint32_t> tankIds, const TankTable& lastData,
                                 double now) {
    std::lock_guard lock(lock_);
    fresh_.clear();
    for (const uint32_t id : tankIds) {
        // Tank IDs are looked up as decimal strings. A tank with no row in lastData is skipped and
        // raises no transition.
        const std::optional<int> row = lastData.findId(std::to_string(id));
        if (row)
            engine_.evaluate(id, lastData[*row], now, fresh_);
    }
    record(0);
}

void ServiceAlarms::linkEvent(const LinkEvent& event, double now) {
    std::lock_guard lock(lock_);
    fresh_.clear();
    for (const std::string& text : event.unit.tanks)
        if (const auto id = alarmTankId(text))
            engine_.setUnitLost(*id, event.kind == LinkEvent::Kind::Lost, now, fresh_);
    record(0);
}

void ServiceAlarms::tick(double now) {
    std::lock_guard lock(lock_);
    fresh_.clear();
    engine_.tick(now, fresh_);
    if (renotifyMinutes_ > 0) {
        std::vector<ActiveAlarm> due = engine_.renotifyDue(now, renotifyMinutes_ * 60.0);
        // Reminders accumulate across ticks until takeReminders() drains them.
        reminders_.insert(reminders_.end(), std::make_move_iterator(due.begin()),
                          std::make_move_iterator(due.end()));
    }
    record(0);
    if (!reminders_.empty())
        savedGeneration_ = ~engine_.generation(); // the times mailed last go to the file too
    saveState();
}

void ServiceAlarms::saveState() {
    if (engine_.generation() == savedGeneration_)
        return;
    savedGeneration_ = engine_.generation();
    // savedGeneration_ is updated before posting, so a second call with no change posts nothing.
    writer_.postState(engine_.saveState());
}

void ServiceAlarms::record(size_t first) {
    if (fresh_.size() > first) {
        // Every caller here passes 0. A tank missing from names_ keeps whatever tankName the
        // engine gave the row.
        for (size_t i = first; i < fresh_.size(); ++i) {
            const auto name = names_.find(fresh_[i].tankId);
            if (name != names_.end())
                fresh_[i].tankName = name->second;
        }
        // The journal and the outbox each get their own copy of the rows.
        writer_.postJournal({fresh_.begin() + static_cast<std::ptrdiff_t>(first), fresh_.end()});
        rows_.insert(rows_.end(), fresh_.begin() + static_cast<std::ptrdiff_t>(first),
                     fresh_.end());
    }
}

std::vector<AlarmJournalRow> ServiceAlarms::takeTransitions() {
    std::lock_guard lock(lock_);
    std::vector<AlarmJournalRow> rows;
    // Swapping under the lock hands over the whole outbox and leaves it empty, so each row is
    // taken only once.
    rows.swap(rows_);
    return rows;
}

std::vector<ActiveAlarm> ServiceAlarms::takeReminders() {
    std::lock_guard lock(lock_);
    std::vector<ActiveAlarm> due;
    due.swap(reminders_);
    return due;
}

void ServiceAlarms::notify() {
    std::function<void()> observer;
    {
        std::lock_guard lock(lock_);
        // The observer is copied under the lock and called outside it, so it may call back into
        // this class without blocking on the non-recursive mutex.
        observer = observer_;
    }
    if (observer)
        observer();
}

AlarmActResult ServiceAlarms::acknowledge(const AlarmKey& key, const std::string& user,
                                          const std::string& comment, double now) {
    {
        std::lock_guard lock(lock_);
        const auto alarm = engine_.alarm(key, now);
        // An alarm that is Normal underneath and no longer shelved is not listed, so it gives
        // NoSuchAlarm. A refusal by the engine gives NotAllowed instead.
        if (!alarm || (alarm->underlying == AlarmState::Normal && alarm->shelvedUntil <= now))
            return AlarmActResult::NoSuchAlarm;
        fresh_.clear();
        if (!engine_.acknowledge(key, user, comment, now, fresh_))
            return AlarmActResult::NotAllowed;
        record(0);
        // An operator's act saves the state at once rather than waiting for the next tick.
        saveState();
    }
    notify();
    return AlarmActResult::Done;
}

AlarmActResult ServiceAlarms::shelve(const AlarmKey& key, int hours, const std::string& user,
                                     const std::string& reason, double now) {
    if (!isShelveHours(hours))
        return AlarmActResult::BadRequest;
    {
        std::lock_guard lock(lock_);
        const auto alarm = engine_.alarm(key, now);
        if (!alarm || (alarm->underlying == AlarmState::Normal && alarm->shelvedUntil <= now))
            return AlarmActResult::NoSuchAlarm;
        fresh_.clear();
        // The shelving ends hours/24 after now; for example, 8 hours adds 0.3333 to now.
        if (!engine_.shelve(key, now + hours / 24.0, user, reason, now, fresh_))
            return AlarmActResult::NotAllowed;
        record(0);
        saveState();
    }
    notify();
    return AlarmActResult::Done;
}

AlarmActResult ServiceAlarms::unshelve(const AlarmKey& key, const std::string& user, double now) {
    {
        std::lock_guard lock(lock_);
        const auto alarm = engine_.alarm(key, now);
        if (!alarm || (alarm->underlying == AlarmState::Normal && alarm->shelvedUntil <= now))
            return AlarmActResult::NoSuchAlarm;
        fresh_.clear();
        if (!engine_.unshelve(key, user, now, fresh_))
            return AlarmActResult::NotAllowed;
        record(0);
        saveState();
    }
    notify();
    return AlarmActResult::Done;
}

AlarmActResult ServiceAlarms::setTankLimits(uint32_t tankId, const TankLimits& limits,
                                            const std::string& user, double now,
                                            std::string* problem) {
    // Validated before the lock is taken; an empty text means the limits can be used.
    const std::string why = limitsProblem(limits);
    if (!why.empty()) {
        if (problem)
            *problem = why;
        return AlarmActResult::BadRequest;
    }
    AlarmLimits table;
    {
        std::lock_guard lock(lock_);
        fresh_.clear();
        engine_.setTankLimits(tankId, limits, user, now, fresh_);
        // No transition from the engine is taken as no change, so nothing is saved, logged or
        // notified.
        if (fresh_.empty())
            return AlarmActResult::Done; // nothing changed
        record(0);
        saveState();
        // A copy of the table is taken so the file is written from one consistent snapshot.
        table = engine_.limits();
        // Saved under the lock: two edits at once save in the order they were made.
        try {
            // A failed save leaves the new limits in force in the engine and still returns Done,
            // with the reason in `problem`.
            saveAlarmLimits(table, folder_, formats_);
        } catch (const std::exception& e) {
            const std::string line = std::string(kAlarmLimitsFile) + ": " + e.what();
            log_.Log("ERROR: " + line, 0);
            if (problem)
                *problem = line;
        }
    }
    // The log line and the observer both run after the lock is released.
    log_.Log("Alarm limits of tank " + std::to_string(tankId) + " changed by " + user + ".", 1);
    notify();
    return AlarmActResult::Done;
}

std::vector<ActiveAlarm> ServiceAlarms::activeAlarms(double now) const {
    std::lock_guard lock(lock_);
    return engine_.activeAlarms(now);
}

AlarmSummary ServiceAlarms::summary(double now) const {
    std::lock_guard lock(lock_);
    return engine_.summary(now);
}

AlarmLimits ServiceAlarms::limits() const {
    std::lock_guard lock(lock_);
    return engine_.limits();
}

std::string ServiceAlarms::tankName(uint32_t tankId) const {
    std::lock_guard lock(lock_);
    const auto it = names_.find(tankId);
    // An unknown tank gives an empty name.
    return it == names_.end() ? std::string() : it->second;
}

uint64_t ServiceAlarms::generation() const {
    std::lock_guard lock(lock_);
    return engine_.generation();
}

} // namespace lw
