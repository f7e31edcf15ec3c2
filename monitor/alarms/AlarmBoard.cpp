/*
 * The board's common part: an act checks its input and emits failed with a fixed message before
 * the subclass's doAcknowledge or doShelve runs. The subclass pushes the list and the journal in
 * through setAlarms, setJournal and addJournalRows, each emitting its change signal.
 */
#include "AlarmBoard.h"

#include "AlarmJournal.h"
#include "DateTime.h"

namespace lw {

std::vector<ActiveAlarm> AlarmBoard::activeAlarms() const {
    std::vector<ActiveAlarm> list;
    list.reserve(alarms_.size());
    for (const ListedAlarm& a : alarms_)
        list.push_back(a.alarm);
    return list;
}

void AlarmBoard::logIn(const QString&, const QString&) {}

void AlarmBoard::acknowledge(const AlarmKey& key, const QString& comment) {
    // A comment of blanks counts as none, and the subclass gets the trimmed text.
    if (comment.trimmed().isEmpty()) {
        emit failed(QString::fromLatin1(kNeedsComment));
        return;
    }
    doAcknowledge(key, comment.trimmed().toStdString());
}

void AlarmBoard::shelve(const AlarmKey& key, int hours, const QString& reason) {
    if (!isShelveHours(hours)) {
        emit failed(QString::fromLatin1(kBadShelveHours));
        return;
    }
    if (reason.trimmed().isEmpty()) {
        emit failed(QString::fromLatin1(kNeedsReason));
        return;
    }
    doShelve(key, hours, reason.trimmed().toStdString());
}

void AlarmBoard::setAlarms(std::vector<ListedAlarm> alarms) {
    alarms_ = std::move(alarms);
    emit alarmsChanged();
}

void AlarmBoard::setJournal(double date, JournalDay day) {
    journalDate_ = date;
    journal_ = std::move(day);
    emit journalChanged();
}

void AlarmBoard::addJournalRows(const std::vector<AlarmJournalRow>& rows) {
    bool added = false;
    for (const AlarmJournalRow& row : rows)
        if (dayNumber(row.time) == dayNumber(journalDate_)) {
            journal_.rows.push_back(row);
            journal_.found = true;
            added = true;
        }
    if (added)
        emit journalChanged();
}

} // namespace lw
