#pragma once
// The alarm journal: one file per day in the program folder, "AlarmJournal-yyyy-mm-dd.txt", a
// header line, then one tab-separated row per transition, CR LF, appended with one
// open-append-close per batch so that readers may open it at any time. Columns:
//
//   Time  Tank  TankName  Source  Quantity  Condition  Transition  State  Priority  Value  Limit
//   User  Comment
//
// Unlike the operator's tables, the journal does not follow the writer's locale: the time is
// "yyyy-mm-dd hh:mm:ss.zzz" (local time), numbers have a "." decimal point, the enums are the
// texts of AlarmTypes.h, so both programs and the historian read any journal the same way. Tabs
// and line breaks inside a text are written as blanks.
//
// The active alarms survive a restart in "AlarmState.txt" (same rules, replaced atomically):
//
//   Tank  Quantity  Condition  State  Since  Value  Limit  ShelvedUntil  AckUser  AckComment
//   ShelveUser  ShelveReason  LastNotified
//
// where State is the state under any shelving.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AlarmEngine.h"
#include "AlarmTypes.h"

namespace lw {

inline constexpr std::string_view kAlarmStateFile = "AlarmState.txt";

// "AlarmJournal-2026-12-13.txt" for any time of that day.
std::string journalFileName(double date);
// The journal's time text, and back (empty when the text is not one).
std::string journalTimeText(double dateTime);
std::optional<double> parseJournalTime(std::string_view text);

// The header line and one row's line, each with its CR LF.
std::string journalHeader();
void appendJournalLine(std::string& out, const AlarmJournalRow& row);

struct JournalDay {
    bool found = false;
    std::vector<AlarmJournalRow> rows; // in file order
    // Empty when the file was read whole; else "line <n>: <reason>" of the first line left out
    // (lines that do not read are left out, the others kept).
    std::string error;
};

// Reads a journal file's text; `bytes` may be empty.
JournalDay readJournalText(std::string bytes);
// The day of `date` in `folder`; no file: found is false. A file that cannot be read gives its
// reason in `error`.
JournalDay readJournalDay(const std::filesystem::path& folder, double date);

// The rows as CSV (RFC 4180, CR LF, a header line): quoted where needed, and a text that a
// spreadsheet would take for a formula (=, +, -, @ first) starts with a "'".
std::string journalCsv(std::span<const AlarmJournalRow> rows);

// Appends rows to the day files of their times; creates a file with its header. False when a
// file could not be written: the rows of that file are lost (those before stay).
bool appendJournal(const std::filesystem::path& folder, std::span<const AlarmJournalRow> rows);

// The state file's text and back. Lines that do not read are left out.
std::string alarmStateText(std::span<const ActiveAlarm> alarms);
std::vector<ActiveAlarm> readAlarmStateText(std::string bytes);
// Replaces "AlarmState.txt" atomically and flushed; throws std::filesystem::filesystem_error.
void saveAlarmState(const std::filesystem::path& folder, std::span<const ActiveAlarm> alarms);
// Nothing when there is no file; throws FileReadError when there is one that cannot be read.
std::vector<ActiveAlarm> loadAlarmState(const std::filesystem::path& folder);

// Journal appends and state saves on a thread of their own, in the order posted, so that the
// owner of the serial line never waits for the disk. A failure is handed to `onError` (on the
// writer's thread) with the file's name and the reason.
class AlarmFileWriter {
public:
    using ErrorHandler = std::function<void(const std::string&)>;
    AlarmFileWriter(std::filesystem::path folder, ErrorHandler onError);
    // Writes what was posted, then ends the thread.
    ~AlarmFileWriter();
    AlarmFileWriter(const AlarmFileWriter&) = delete;
    AlarmFileWriter& operator=(const AlarmFileWriter&) = delete;

    void postJournal(std::vector<AlarmJournalRow> rows);
    // Only the latest state posted before the thread gets to it is written.
    void postState(std::vector<ActiveAlarm> alarms);
    // Waits until everything posted so far is written.
    void flush();

private:
    void run();

    std::filesystem::path folder_;
    ErrorHandler onError_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<AlarmJournalRow> journal_;
    std::optional<std::vector<ActiveAlarm>> state_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace lw
