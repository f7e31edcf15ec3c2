/*
 * Writes and reads the tab-separated alarm files: one journal file per day of alarm rows, and one
 * state file holding the saved alarms. Both are read line by line through readLines, which turns
 * per-line failures into one error text while keeping the good lines. journalCsv exports rows for
 * spreadsheets. AlarmFileWriter hands journal rows and the latest state snapshot to a background
 * thread, which appends the rows to their day files and then rewrites the state file.
 */
#include "AlarmJournal.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "AppendFile.h"
#include "AtomicFile.h"
#include "DateTime.h"
#include "Formats.h"
#include "TableFile.h"

namespace lw {
namespace {

// The column order is also the index c passed to the readers' set lambdas, and headerOf writes the
// header from it.
constexpr std::array<std::string_view, 13> kJournalColumns{
    "Time",  "Tank",     "TankName", "Source", "Quantity", "Condition", "Transition",
    "State", "Priority", "Value",    "Limit",  "User",     "Comment"};
// Same rule as the journal columns: the position is the index that readAlarmStateText's set lambda
// switches on.
constexpr std::array<std::string_view, 13> kStateColumns{
    "Tank",         "Quantity", "Condition",  "State",      "Since",        "Value",       "Limit",
    "ShelvedUntil", "AckUser",  "AckComment", "ShelveUser", "ShelveReason", "LastNotified"};

// Numbers in the files always use one fixed format, whatever display formats the engine was given,
// so files read back the same everywhere.
const Formats& numberFormats() {
    static const Formats f = Formats::enUS();
    return f;
}

// A tab or line break inside a text would split a cell or a line, so each becomes a space; "a\tb"
// is written as "a b".
void appendText(std::string& out, std::string_view text) {
    for (const char c : text)
        out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
}

// An empty optional leaves the cell empty.
void appendNumberOpt(std::string& out, const std::optional<double>& v) {
    if (v)
        appendNumber(out, *v, numberFormats());
}

// Joins the column names with tabs and ends with CRLF, e.g. "Time\tTank\t...\tComment\r\n".
template <size_t N> std::string headerOf(const std::array<std::string_view, N>& columns) {
    std::string out;
    for (size_t i = 0; i < N; ++i) {
        if (i)
            out += '\t';
        out += columns[i];
    }
    out += "\r\n";
    return out;
}

std::optional<double> parseValue(std::string_view text) {
    return parseNumber(text, numberFormats());
}

// A reason for a value that does not read, for TableTextReader's line numbers.
[[noreturn]] void bad(std::string_view column) {
    throw TableFileError(0, "the " + std::string(column) + " does not read");
}

// Unwraps a parsed cell, or throws the TableFileError from bad naming the column, which rejects
// the whole line.
template <class T> T need(const std::optional<T>& v, std::string_view column) {
    if (!v)
        bad(column);
    return *v;
}

// A text without the expected header reads as empty with no error. A TableFileError thrown for one
// line keeps only the first message, calls lineBad to drop that line's partial data, and reading
// continues with the next line. Lines the reader skipped on its own are reported only when nothing
// was thrown.
template <size_t N, class Set>
std::string readLines(std::string bytes, const std::array<std::string_view, N>& columns, Set&& set,
                      const std::function<void()>& lineDone, const std::function<void()>& lineBad) {
    TableTextReader reader(std::move(bytes), {columns.begin(), columns.end()});
    std::string error;
    if (!reader.hasHeader())
        return error;
    while (true) {
        try {
            if (!reader.next(set))
                break;
            lineDone();
        } catch (const TableFileError& e) {
            if (error.empty())
                error = e.what();
            lineBad();
        }
    }
    if (error.empty() && reader.firstSkippedLine())
        error = "line " + std::to_string(reader.firstSkippedLine()) + ": " +
                std::string(kInvalidStreamFormat);
    return error;
}

} // namespace

// One file per calendar day of the given date-time, named AlarmJournal-yyyy-mm-dd.txt.
std::string journalFileName(double date) {
    const CivilTime t = decodeDateTime(date);
    char name[40];
    std::snprintf(name, sizeof name, "AlarmJournal-%04d-%02d-%02d.txt", t.year, t.month, t.day);
    return name;
}

// Millisecond precision, matching the 23-character form that parseJournalTime accepts.
std::string journalTimeText(double dateTime) {
    const CivilTime t = decodeDateTime(dateTime);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return text;
}

// Only the 19- and 23-character forms are accepted, and each field sits at a fixed position.
// from_chars must consume exactly the field's width, but it accepts a leading '-', so a field such
// as "-1" parses as -1. The sign checks below and isValidDate reject such values.
std::optional<double> parseJournalTime(std::string_view text) {
    // yyyy-mm-dd hh:mm:ss[.zzz]
    if (text.size() != 19 && text.size() != 23)
        return std::nullopt;
    const auto num = [&](size_t at, size_t width, int& value) {
        const auto [end, error] =
            std::from_chars(text.data() + at, text.data() + at + width, value);
        return error == std::errc{} && end == text.data() + at + width;
    };
    CivilTime t;
    if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (!num(0, 4, t.year) || !num(5, 2, t.month) || !num(8, 2, t.day) || !num(11, 2, t.hour) ||
        !num(14, 2, t.minute) || !num(17, 2, t.second))
        return std::nullopt;
    if (text.size() == 23 && (text[19] != '.' || !num(20, 3, t.millisecond)))
        return std::nullopt;
    if (!isValidDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
        t.hour < 0 || t.minute < 0 || t.second < 0 || t.millisecond < 0)
        return std::nullopt;
    return encodeDateTime(t);
}

std::string journalHeader() {
    return headerOf(kJournalColumns);
}

// Writes 13 tab-separated cells in kJournalColumns order. Free text goes through appendText, so a
// line can never split.
void appendJournalLine(std::string& out, const AlarmJournalRow& r) {
    out += journalTimeText(r.time);
    out += '\t';
    out += std::to_string(r.tankId);
    out += '\t';
    appendText(out, r.tankName);
    out += '\t';
    out += sourceText(r.source);
    out += '\t';
    out += quantityText(r.quantity);
    out += '\t';
    out += conditionText(r.condition);
    out += '\t';
    out += transitionText(r.transition);
    out += '\t';
    out += stateText(r.state);
    out += '\t';
    out += priorityText(r.priority);
    out += '\t';
    appendNumberOpt(out, r.value);
    out += '\t';
    appendNumberOpt(out, r.limit);
    out += '\t';
    appendText(out, r.user);
    out += '\t';
    appendText(out, r.comment);
    out += "\r\n";
}

// found is true even when nothing reads. A line is kept only if both its time and its tank parsed;
// other cells fall back to AlarmJournalRow defaults. A failed line resets the row, so its partial
// cells cannot leak into the next line. A TableFileError that escapes readLines becomes the error.
JournalDay readJournalText(std::string bytes) {
    JournalDay day;
    day.found = true;
    AlarmJournalRow row;
    bool hasTime = false, hasTank = false;
    const auto set = [&](size_t c, std::string_view text) {
        switch (c) {
        case 0:
            row.time = need(parseJournalTime(text), "time");
            hasTime = true;
            break;
        case 1:
            row.tankId = need(alarmTankId(text), "tank");
            hasTank = true;
            break;
        case 2:
            row.tankName = text;
            break;
        case 3:
            row.source = need(sourceFromText(text), "source");
            break;
        case 4:
            row.quantity = need(quantityFromText(text), "quantity");
            break;
        case 5:
            row.condition = need(conditionFromText(text), "condition");
            break;
        case 6:
            row.transition = need(transitionFromText(text), "transition");
            break;
        case 7:
            row.state = need(stateFromText(text), "state");
            break;
        case 8:
            row.priority = need(priorityFromText(text), "priority");
            break;
        case 9:
            row.value = need(parseValue(text), "value");
            break;
        case 10:
            row.limit = need(parseValue(text), "limit");
            break;
        case 11:
            row.user = text;
            break;
        case 12:
            row.comment = text;
            break;
        }
    };
    const auto done = [&] {
        if (hasTime && hasTank)
            day.rows.push_back(std::move(row));
        row = AlarmJournalRow{};
        hasTime = hasTank = false;
    };
    const auto fail = [&] {
        row = AlarmJournalRow{};
        hasTime = hasTank = false;
    };
    try {
        day.error = readLines(std::move(bytes), kJournalColumns, set, done, fail);
    } catch (const TableFileError& e) {
        day.error = e.what();
    }
    return day;
}

// A missing file gives a default JournalDay. A file that exists but cannot be read gives found
// with the exception's text.
JournalDay readJournalDay(const std::filesystem::path& folder, double date) {
    const std::filesystem::path file = folder / journalFileName(date);
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return {};
    try {
        return readJournalText(readWholeFile(file));
    } catch (const std::exception& e) {
        JournalDay day;
        day.found = true;
        day.error = e.what();
        return day;
    }
}

// A cell starting with =, +, - or @ gets a leading apostrophe so spreadsheets do not read it as a
// formula. A cell holding a comma, quote or line break is quoted with inner quotes doubled, so say
// "hi" becomes "say ""hi""". The header row goes through the same cell rules.
std::string journalCsv(std::span<const AlarmJournalRow> rows) {
    std::string out;
    const auto cell = [&](std::string_view text, bool last = false) {
        std::string value;
        if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
            value += '\'';
        value += text;
        if (value.find_first_of(",\"\r\n") != std::string::npos) {
            out += '"';
            for (const char c : value) {
                if (c == '"')
                    out += '"';
                out += c;
            }
            out += '"';
        } else {
            out += value;
        }
        out += last ? "\r\n" : ",";
    };
    for (size_t i = 0; i < kJournalColumns.size(); ++i)
        cell(kJournalColumns[i], i + 1 == kJournalColumns.size());
    std::string number;
    for (const AlarmJournalRow& r : rows) {
        cell(journalTimeText(r.time));
        cell(std::to_string(r.tankId));
        cell(r.tankName);
        cell(sourceText(r.source));
        cell(quantityText(r.quantity));
        cell(conditionText(r.condition));
        cell(transitionText(r.transition));
        cell(stateText(r.state));
        cell(priorityText(r.priority));
        // Numbers are written as they are: a negative one is no formula.
        number.clear();
        appendNumberOpt(number, r.value);
        out += number;
        out += ',';
        number.clear();
        appendNumberOpt(number, r.limit);
        out += number;
        out += ',';
        cell(r.user);
        cell(r.comment, true);
    }
    return out;
}

// Rows are taken in runs that fall on the same day file, and each run is one append. The header is
// added only when the file does not exist yet. A failed run does not stop later runs; the result
// is false if any run failed.
bool appendJournal(const std::filesystem::path& folder, std::span<const AlarmJournalRow> rows) {
    bool ok = true;
    size_t i = 0;
    while (i < rows.size()) {
        const std::string name = journalFileName(rows[i].time);
        const std::filesystem::path file = folder / name;
        std::string text;
        std::error_code error;
        if (!std::filesystem::exists(file, error))
            text = journalHeader();
        for (; i < rows.size() && journalFileName(rows[i].time) == name; ++i)
            appendJournalLine(text, rows[i]);
        ok = appendToFile(file, text) && ok;
    }
    return ok;
}

// The underlying state is saved, not the shown one, and ShelvedUntil is left empty when there is
// no shelving.
std::string alarmStateText(std::span<const ActiveAlarm> alarms) {
    std::string out = headerOf(kStateColumns);
    for (const ActiveAlarm& a : alarms) {
        out += std::to_string(a.key.tankId);
        out += '\t';
        out += quantityText(a.key.quantity);
        out += '\t';
        out += conditionText(a.key.condition);
        out += '\t';
        out += stateText(a.underlying);
        out += '\t';
        out += journalTimeText(a.since);
        out += '\t';
        appendNumberOpt(out, a.value);
        out += '\t';
        appendNumberOpt(out, a.limit);
        out += '\t';
        if (a.shelvedUntil > 0)
            out += journalTimeText(a.shelvedUntil);
        out += '\t';
        appendText(out, a.ackUser);
        out += '\t';
        appendText(out, a.ackComment);
        out += '\t';
        appendText(out, a.shelveUser);
        out += '\t';
        appendText(out, a.shelveReason);
        out += '\t';
        out += journalTimeText(a.lastNotified);
        out += "\r\n";
    }
    return out;
}

// The key is rebuilt as text and parsed with alarmKeyFromText, so restored keys pass the same
// checks as any other key; a missing quantity becomes None. Lines with an unknown key are dropped
// without notice. The priority is derived from the condition, and state starts equal to
// underlying.
std::vector<ActiveAlarm> readAlarmStateText(std::string bytes) {
    std::vector<ActiveAlarm> alarms;
    ActiveAlarm a;
    std::optional<uint32_t> tank;
    std::optional<AlarmQuantity> quantity;
    std::optional<AlarmCondition> condition;
    const auto set = [&](size_t c, std::string_view text) {
        switch (c) {
        case 0:
            tank = need(alarmTankId(text), "tank");
            break;
        case 1:
            quantity = need(quantityFromText(text), "quantity");
            break;
        case 2:
            condition = need(conditionFromText(text), "condition");
            break;
        case 3:
            a.underlying = need(stateFromText(text), "state");
            break;
        case 4:
            a.since = need(parseJournalTime(text), "time");
            break;
        case 5:
            a.value = need(parseValue(text), "value");
            break;
        case 6:
            a.limit = need(parseValue(text), "limit");
            break;
        case 7:
            a.shelvedUntil = need(parseJournalTime(text), "time");
            break;
        case 8:
            a.ackUser = text;
            break;
        case 9:
            a.ackComment = text;
            break;
        case 10:
            a.shelveUser = text;
            break;
        case 11:
            a.shelveReason = text;
            break;
        case 12:
            a.lastNotified = need(parseJournalTime(text), "time");
            break;
        }
    };
    const auto reset = [&] {
        a = ActiveAlarm{};
        tank.reset();
        quantity.reset();
        condition.reset();
    };
    const auto done = [&] {
        if (tank && condition) {
            const std::string key =
                std::to_string(*tank) + ":" +
                std::string(quantityText(quantity.value_or(AlarmQuantity::None))) + ":" +
                std::string(conditionText(*condition));
            if (const auto k = alarmKeyFromText(key)) {
                a.key = *k;
                a.priority = priorityOf(k->condition);
                a.state = a.underlying;
                alarms.push_back(std::move(a));
            }
        }
        reset();
    };
    try {
        // The error text is ignored: bad lines just do not come back, and the alarms read before a
        // thrown error are still returned.
        readLines(std::move(bytes), kStateColumns, set, done, reset);
    } catch (const TableFileError&) {
        // not this file: nothing to restore
    }
    return alarms;
}

// Rewrites the whole state file from the snapshot with Durability::Flushed, rather than appending.
void saveAlarmState(const std::filesystem::path& folder, std::span<const ActiveAlarm> alarms) {
    writeWholeFile(folder / kAlarmStateFile, alarmStateText(alarms), Durability::Flushed);
}

// A missing state file means nothing to restore.
std::vector<ActiveAlarm> loadAlarmState(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / kAlarmStateFile;
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return {};
    return readAlarmStateText(readWholeFile(file));
}

// The thread starts running run() as soon as the writer is constructed.
AlarmFileWriter::AlarmFileWriter(std::filesystem::path folder, ErrorHandler onError)
    : folder_(std::move(folder)), onError_(std::move(onError)), thread_([this] { run(); }) {}

// stop_ is set under the mutex before the wake, so run cannot miss it. run returns only once both
// queues are empty, so posted work is written before the join returns.
AlarmFileWriter::~AlarmFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// An empty batch is ignored without waking the thread. Batches queue up in the order they were
// posted.
void AlarmFileWriter::postJournal(std::vector<AlarmJournalRow> rows) {
    if (rows.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        journal_.insert(journal_.end(), std::make_move_iterator(rows.begin()),
                        std::make_move_iterator(rows.end()));
    }
    wake_.notify_one();
}

// Replaces any snapshot not yet written, so only the latest state is ever saved.
void AlarmFileWriter::postState(std::vector<ActiveAlarm> alarms) {
    {
        std::lock_guard lock(mutex_);
        state_ = std::move(alarms);
    }
    wake_.notify_one();
}

// Waits until both queues are empty and no write is in progress. busy_ is needed because run swaps
// the work out of the queues before writing it.
void AlarmFileWriter::flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return journal_.empty() && !state_ && !busy_; });
}

void AlarmFileWriter::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        // Waking with nothing queued means stop_ was set, so the thread returns only after all
        // work is done.
        wake_.wait(lock, [&] { return stop_ || !journal_.empty() || state_; });
        if (journal_.empty() && !state_) {
            if (stop_)
                return;
            continue;
        }
        // Takes all queued rows and the latest snapshot at once, then writes them with the mutex
        // released so posting never waits for the disk.
        std::vector<AlarmJournalRow> rows;
        rows.swap(journal_);
        std::optional<std::vector<ActiveAlarm>> state;
        state.swap(state_);
        busy_ = true;
        lock.unlock();
        // Journal rows are written before the state snapshot. A journal failure is reported under
        // the first row's day file name.
        if (!rows.empty() && !appendJournal(folder_, rows) && onError_)
            onError_(journalFileName(rows.front().time) + " cannot be written");
        if (state) {
            try {
                saveAlarmState(folder_, *state);
            } catch (const std::exception& e) {
                if (onError_)
                    onError_(std::string(kAlarmStateFile) + ": " + e.what());
            }
        }
        // busy_ is cleared under the lock, and idle_ wakes every flush caller so it can check the
        // queues again.
        lock.lock();
        busy_ = false;
        idle_.notify_all();
    }
}

} // namespace lw
