#pragma once
// Serial mode: the program owns the line, so it runs the alarm engine itself on the frames it
// decodes and the units it loses, with the limits table, the state file and the journal in its
// program folder. The operator acts under the account's name.

#include <QTimer>
#include <filesystem>
#include <span>

#include "AlarmBoard.h"
#include "AlarmJournal.h"
#include "Clock.h"
#include "Formats.h"
#include "LinkHealth.h"
#include "TankTable.h"

namespace lw {

class LocalAlarms final : public AlarmBoard {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;

    // `tankList` names the tanks in the journal; `user` is the operator's account.
    LocalAlarms(const Clock& clock, const Formats& formats, const TankTable& tankList,
                std::filesystem::path folder, QString user, QObject* parent = nullptr);

    // Runs the engine while the program owns the line, from the limits table and the alarms
    // kept in the state file when it starts (a file that cannot be read is reported through
    // failed and left alone); stopped, it keeps its alarms as they are.
    void setRunning(bool running);
    bool running() const { return running_; }

    // The rows of the live table a frame just updated.
    void rowsUpdated(std::span<const int> rows);
    // A polled unit was lost or answers again.
    void linkEvent(const LinkEvent& event);
    // Time passing: shelvings that ran out.
    void tick();

    Access access() const override { return Access::Act; }
    QString user() const override { return user_; }
    void showJournal(double date) override;
    // Waits until the journal and the state file hold everything so far.
    void flush() { writer_.flush(); }

protected:
    void doAcknowledge(const AlarmKey& key, const std::string& comment) override;
    void doShelve(const AlarmKey& key, int hours, const std::string& reason) override;

private:
    void load();
    // The transitions in fresh_: named, journaled, the state saved and the lists updated.
    void record();

    const Clock& clock_;
    const TankTable& tankList_;
    std::filesystem::path folder_;
    Formats formats_;
    QString user_;
    AlarmEngine engine_;
    std::vector<AlarmJournalRow> fresh_;
    uint64_t shownGeneration_ = 0;
    bool running_ = false;
    QTimer tickTimer_;
    AlarmFileWriter writer_;
};

// The account the program runs under, for the journal.
QString operatorAccount();

} // namespace lw
