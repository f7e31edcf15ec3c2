/*
 * Runs the alarm engine inside the program. rowsUpdated, linkEvent, the one-second tick and the
 * operator's acknowledge and shelve each clear fresh_, let the engine append the transitions they
 * cause, and end in record. record names the tanks in those rows and hands them to the file writer
 * and to the window's journal. When the engine's generation has moved, it also saves the state and
 * publishes the active list again. load reads the limits and the saved state when running starts,
 * and the writer's errors are passed from its thread to the window's thread through a queued call.
 */
#include "LocalAlarms.h"

#include <pwd.h>
#include <unistd.h>

#include <exception>

#include "DateTime.h"
#include "LiveGridRules.h"

namespace lw {
// Takes the name from the password entry of the effective user id, and falls back to the USER
// environment variable when there is none; both may give an empty name.
QString operatorAccount() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

LocalAlarms::LocalAlarms(const Clock& clock, const Formats& formats, const TankTable& tankList,
                         std::filesystem::path folder, QString user, QObject* parent)
    : AlarmBoard(parent), clock_(clock), tankList_(tankList), folder_(std::move(folder)),
      formats_(formats), user_(std::move(user)), engine_(formats),
      writer_(folder_, [this](const std::string& error) {
          // On the writer's thread: told on the window's.
          QMetaObject::invokeMethod(
              this, [this, error] { emit failed(QString::fromStdString(error)); },
              Qt::QueuedConnection);
      }) {
    tickTimer_.setInterval(kTickMs);
    connect(&tickTimer_, &QTimer::timeout, this, &LocalAlarms::tick);
}

// A file that fails to load is reported and skipped, so the engine keeps what it had for that
// part; record then publishes the list if the generation moved.
void LocalAlarms::load() {
    try {
        engine_.setLimits(loadAlarmLimits(folder_, formats_));
    } catch (const std::exception& e) {
        emit failed(QStringLiteral("%1: %2").arg(
            QString::fromLatin1(kAlarmLimitsFile.data(), kAlarmLimitsFile.size()),
            QString::fromLocal8Bit(e.what())));
    }
    try {
        engine_.restore(loadAlarmState(folder_));
    } catch (const std::exception& e) {
        emit failed(QStringLiteral("%1: %2").arg(
            QString::fromLatin1(kAlarmStateFile.data(), kAlarmStateFile.size()),
            QString::fromLocal8Bit(e.what())));
    }
    // Cleared so that record journals no transitions left over from an earlier call.
    fresh_.clear();
    record();
}

void LocalAlarms::setRunning(bool running) {
    if (running == running_)
        return;
    running_ = running;
    if (!running) {
        tickTimer_.stop();
        return;
    }
    // The collector may have kept the alarms while the program was linked to it.
    load();
    tickTimer_.start();
}

void LocalAlarms::rowsUpdated(std::span<const int> rows) {
    if (!running_)
        return;
    fresh_.clear();
    const double now = clock_.now();
    for (const int row : rows) {
        // Row numbers outside the table are skipped, and so are rows whose ID gives no alarm tank
        // id.
        if (row < 0 || row >= tankList_.size())
            continue;
        const TankRecord& record = tankList_[row];
        if (const auto id = alarmTankId(record.ID.value_or("")))
            engine_.evaluate(*id, record, now, fresh_);
    }
    record();
}

void LocalAlarms::linkEvent(const LinkEvent& event) {
    if (!running_)
        return;
    fresh_.clear();
    for (const std::string& text : event.unit.tanks)
        if (const auto id = alarmTankId(text))
            engine_.setUnitLost(*id, event.kind == LinkEvent::Kind::Lost, clock_.now(), fresh_);
    record();
}

void LocalAlarms::tick() {
    fresh_.clear();
    engine_.tick(clock_.now(), fresh_);
    record();
}

void LocalAlarms::doAcknowledge(const AlarmKey& key, const std::string& comment) {
    fresh_.clear();
    if (!engine_.acknowledge(key, user_.toStdString(), comment, clock_.now(), fresh_)) {
        emit failed(QStringLiteral("%1 is not waiting for an acknowledgement.")
                        .arg(QString::fromStdString(alarmKeyText(key))));
        return;
    }
    record();
}

void LocalAlarms::doShelve(const AlarmKey& key, int hours, const std::string& reason) {
    fresh_.clear();
    const double now = clock_.now();
    // Hours become days on the engine's clock: 8 hours gives now + 0.333.
    if (!engine_.shelve(key, now + hours / 24.0, user_.toStdString(), reason, now, fresh_)) {
        emit failed(QStringLiteral("%1 is not listed: there is nothing to shelve.")
                        .arg(QString::fromStdString(alarmKeyText(key))));
        return;
    }
    record();
}

void LocalAlarms::showJournal(double date) {
    // Flushing first makes the file read below hold every row posted so far.
    writer_.flush();
    setJournal(date, readJournalDay(folder_, date));
}

void LocalAlarms::record() {
    if (!fresh_.empty()) {
        // A row whose tank id is not in the table keeps the tankName it already had.
        for (AlarmJournalRow& row : fresh_)
            if (const auto at = tankList_.findId(std::to_string(row.tankId)))
                row.tankName = tankList_[*at].TankName.value_or("");
        writer_.postJournal(fresh_);
        addJournalRows(fresh_);
    }
    // When the generation is the one last shown, only the journal changed, so the state file and
    // the list are left as they are.
    if (engine_.generation() == shownGeneration_)
        return;
    shownGeneration_ = engine_.generation();
    writer_.postState(engine_.saveState());
    const double now = clock_.now();
    std::vector<ListedAlarm> list;
    for (ActiveAlarm& a : engine_.activeAlarms(now)) {
        std::string name;
        if (const auto at = tankList_.findId(std::to_string(a.key.tankId)))
            name = tankList_[*at].TankName.value_or("");
        list.push_back({std::move(a), std::move(name)});
    }
    setAlarms(std::move(list));
}

} // namespace lw
