#pragma once
// The alarms as the operator's program shows them, whichever program runs the engine: the list
// of alarms that are not Normal, a day of the journal, and the operator's acts (acknowledge with
// a comment, shelve for 1, 8 or 24 hours with a reason). In serial mode the program runs the
// engine itself (LocalAlarms); in service mode it asks the collector's console (CollectorAlarms).
// The Alarms window and the grid see only this.

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "AlarmEngine.h"
#include "AlarmJournal.h"

namespace lw {

// An alarm of the list, with the name its tank had when it was listed.
struct ListedAlarm {
    ActiveAlarm alarm;
    std::string tankName;
};

inline constexpr char kNeedsComment[] = "Acknowledging takes a comment.";
inline constexpr char kNeedsReason[] = "Shelving takes a reason.";
inline constexpr char kBadShelveHours[] = "An alarm is shelved for 1, 8 or 24 hours.";

class AlarmBoard : public QObject {
    Q_OBJECT
public:
    enum class Access {
        LogInFirst, // nothing is known until someone logs in
        View,       // the lists, no acts
        Act,        // the lists and the acts
    };

    using QObject::QObject;

    // By priority (high first), then time raised.
    const std::vector<ListedAlarm>& alarms() const { return alarms_; }
    std::vector<ActiveAlarm> activeAlarms() const;
    // The day the journal shows, and its rows in file order.
    double journalDate() const { return journalDate_; }
    const JournalDay& journal() const { return journal_; }

    virtual Access access() const = 0;
    // Whether the alarms live in another program, reached through a login.
    virtual bool remote() const { return false; }
    // Who acts: the logged-in user, or the operator's account.
    virtual QString user() const = 0;
    // Logging in, where the alarms live elsewhere; the answer comes as accessChanged or failed.
    virtual void logIn(const QString& user, const QString& password);
    // The day of `date` in the journal; the answer comes as journalChanged.
    virtual void showJournal(double date) = 0;

    // The acts; a refusal comes as failed, with the reason.
    void acknowledge(const AlarmKey& key, const QString& comment);
    void shelve(const AlarmKey& key, int hours, const QString& reason);

signals:
    void alarmsChanged();
    void journalChanged();
    void accessChanged();
    // An act, a login or a request that did not go through, in words for the operator.
    void failed(const QString& reason);

protected:
    virtual void doAcknowledge(const AlarmKey& key, const std::string& comment) = 0;
    virtual void doShelve(const AlarmKey& key, int hours, const std::string& reason) = 0;
    void setAlarms(std::vector<ListedAlarm> alarms);
    void setJournal(double date, JournalDay day);
    // Rows just journaled: added to the day shown when they belong to it.
    void addJournalRows(const std::vector<AlarmJournalRow>& rows);

private:
    std::vector<ListedAlarm> alarms_;
    double journalDate_ = 0;
    JournalDay journal_;
};

} // namespace lw
