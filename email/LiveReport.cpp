/*
 * Builds the live report in HTML table form and in CR-ended text form. GetHTML and GetText write
 * every row of one table straight out. GetHTMLData and GetTextData take each tank's ID and name
 * from the live table and its values from a second table, found through ValueRows by the numeric
 * value of the ID. Both forms format values the same way: a missing number, alarm or date gives an
 * empty cell in HTML and "?" in text.
 */
#include "LiveReport.h"

#include <array>
#include <charconv>
#include <optional>
#include <unordered_map>

#include "CodeTables.h"
#include "DateTime.h"
#include "ReportWords.h"
#include "TableFile.h"

namespace lw {
namespace {

constexpr char kCr = '\r';

// The thirteen captions match the ID cell, the name cell and the eleven cells that
// appendValueCells writes.
constexpr std::array<std::string_view, 13> kHeaderCells{
    "Tank ID",         "Tank Name",      "Status",     "Level",   "Volume",
    "Temperature",     "Alarm 1",        "Alarm 2",    "Alarm 3", "Alarm 4",
    "Display Battery", "Sender Battery", "Last Update"};

using OptionalAlarm = std::optional<bool> TankRecord::*;
// Pointers to the four alarm members, so that cells and lines can walk them in one loop, Alarm1
// first.
constexpr std::array<OptionalAlarm, 4> kAlarms{&TankRecord::Alarm1, &TankRecord::Alarm2,
                                               &TankRecord::Alarm3, &TankRecord::Alarm4};

std::optional<std::string> numberText(const std::optional<double>& v, const Formats& f) {
    if (!v)
        return std::nullopt;
    return formatNumber(*v, f);
}

// The date alone at midnight, else the date and the time, as the table files write it.
std::optional<std::string> lastUpdateText(const TankRecord& r, const Formats& f) {
    if (!r.DateTime)
        return std::nullopt;
    std::string text;
    appendValueText(text, *r.DateTime, fieldInfo(TankField::DateTime), f);
    if (text.empty())
        return std::nullopt; // no date a text can show
    return text;
}

std::string_view orEmpty(const std::optional<std::string>& s) {
    return s ? std::string_view(*s) : std::string_view();
}

// Room for a body of `tanks` tanks, so that a large one is not copied as it grows.
void reserveFor(std::string& out, int tanks) {
    constexpr size_t kFixedBytes = 1024, kTankBytes = 320;
    // For example, 1000 tanks reserve 1024 + 320 × 1000 = 321,024 bytes. The string still grows
    // past that if it needs to.
    out.reserve(kFixedBytes + kTankBytes * static_cast<size_t>(tanks));
}

void appendHtmlStart(std::string& out, double now, const Formats& f) {
    out += reporthtml::kBodyStart;
    reporthtml::appendHeading(out, liveReportTitle(now, f));
    out += reporthtml::kTableStart;
    for (const std::string_view caption : kHeaderCells)
        reporthtml::appendHeaderCell(out, caption);
    // Closes the header row; each tank row below opens its own "<TR>".
    out += "</TR>";
}

// The eleven cells after ID and name.
void appendValueCells(std::string& out, const TankRecord& r, const Formats& f) {
    using reporthtml::appendCell;
    appendCell(out, r.Status ? reportStatusWord(*r.Status) : std::string_view());
    appendCell(out, numberText(r.Level, f).value_or(""));
    appendCell(out, numberText(r.Volume, f).value_or(""));
    appendCell(out, numberText(r.Temperature, f).value_or(""));
    for (const OptionalAlarm alarm : kAlarms)
        appendCell(out, (r.*alarm) ? alarmWord(*(r.*alarm)) : std::string_view());
    appendCell(out, r.BatDisplay ? batteryWord(r.BatDisplay) : std::string_view());
    appendCell(out, r.BatSender ? batteryWord(r.BatSender) : std::string_view());
    appendCell(out, lastUpdateText(r, f).value_or(""));
}

void appendLine(std::string& out, std::string_view a, std::string_view b = {}) {
    out += a;
    out += b;
    out += kCr;
}

// Every line of a tank's text block after its name, and the blank line that ends it.
void appendValueLines(std::string& out, const TankRecord& r, const Formats& f, LogSink* log) {
    // The log's texts are built only when they are written: a report may list a thousand tanks.
    const bool detail = log && log->logs(5);
    const auto logged = [&](std::string_view label, std::string_view text) {
        if (detail)
            log->Log(std::string(label) + std::string(text), 5);
    };
    const auto valueLine = [&](std::string_view label, const std::optional<double>& v) {
        const std::optional<std::string> text = numberText(v, f);
        // A value that is absent or cannot be read shows as "?" in both the text and the log.
        const std::string_view shown = text ? std::string_view(*text) : "?";
        appendLine(out, label, shown);
        logged(label, shown);
    };
    // The log gets the raw status code, while the mail gets its word, or "Unkown" when there is no
    // status.
    if (detail)
        logged("Status: ", r.Status ? std::to_string(*r.Status) : std::string());
    appendLine(out, "Status: ", r.Status ? reportStatusWord(*r.Status) : "Unkown");
    valueLine("Level: ", r.Level);
    valueLine("Volume: ", r.Volume);
    valueLine("Temperature: ", r.Temperature);
    // This line is logged at level 2, so it appears even where the level 5 value lines are not
    // logged.
    if (log && log->logs(2))
        log->Log("Alarms", 2);
    static constexpr std::array<std::string_view, 4> kAlarmLabels{
        "Alarm1: ", "Alarm2: ", "Alarm3: ", "Alarm4: "};
    for (size_t i = 0; i < kAlarms.size(); ++i) {
        const std::optional<bool>& alarm = r.*kAlarms[i];
        appendLine(out, kAlarmLabels[i], alarm ? alarmWord(*alarm) : "?");
    }
    logged("DispBat", "");
    // The battery lines have no "?" form: batteryWord gets the field as it stands.
    appendLine(out, "Display Battery: ", batteryWord(r.BatDisplay));
    logged("SenderBat", "");
    appendLine(out, "Sender Battery: ", batteryWord(r.BatSender));
    const std::optional<std::string> update = lastUpdateText(r, f);
    logged("LastUpdate", orEmpty(update));
    appendLine(out, "Last Update: ", update ? std::string_view(*update) : "?");
    // The extra CR leaves a blank line between tanks.
    out += kCr;
}

// Trims spaces on both sides and reads the whole rest as a signed decimal. " 12 " and "012" both
// give 12, while "12a", "1 2" or an empty text give nothing, so such a row is never matched.
std::optional<int64_t> idNumber(const std::optional<std::string>& id) {
    if (!id)
        return std::nullopt;
    std::string_view text = *id;
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot read, so end must reach the end of the
    // text for the whole ID to count.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The collector's search of its own table for a tank's row: the first row whose ID is the
// same number. A map gives the row at once; the log still names every row the search passes.
class ValueRows {
public:
    // Only the first row for each number is kept, because try_emplace leaves an existing key
    // alone; rows without a numeric ID are left out. The table is held by reference and must
    // outlive this object.
    explicit ValueRows(const TankTable& LastData) : table_(LastData) {
        for (int row = 0; row < LastData.size(); ++row)
            if (const auto n = idNumber(LastData[row].ID))
                first_.try_emplace(*n, row);
    }

    const TankRecord* find(const std::optional<std::string>& tankId, LogSink* log) const {
        const auto n = idNumber(tankId);
        const auto it = n ? first_.find(*n) : first_.end();
        const int found = it == first_.end() ? -1 : it->second;
        if (log && log->logs(5)) {
            // The log mimics a linear search, naming rows 0 through the match, or every row when
            // nothing matches. A match at row 2 logs rows 0, 1 and 2.
            const int examined = found < 0 ? table_.size() : found + 1;
            for (int row = 0; row < examined; ++row)
                log->Log("Looking at " + table_[row].ID.value_or("") + " " + tankId.value_or(""),
                         5);
        }
        return found < 0 ? nullptr : &table_[found];
    }

private:
    const TankTable& table_;
    std::unordered_map<int64_t, int> first_;
};

} // namespace

std::string liveReportTitle(double now, const Formats& f) {
    return "Levelwatch Report - " + formatDateTime(now, f);
}

// Each row's own values fill its cells; nothing is looked up.
std::string GetHTML(const TankTable& LiveData, double now, const Formats& f) {
    std::string out;
    reserveFor(out, LiveData.size());
    appendHtmlStart(out, now, f);
    for (const TankRecord& r : LiveData.rows()) {
        out += "<TR>";
        reporthtml::appendCell(out, orEmpty(r.ID));
        reporthtml::appendCell(out, orEmpty(r.TankName));
        appendValueCells(out, r, f);
    }
    out += reporthtml::kEnd;
    return out;
}

std::string GetText(const TankTable& LiveData, double now, const Formats& f) {
    std::string out;
    reserveFor(out, LiveData.size());
    appendLine(out, liveReportTitle(now, f));
    out += kCr;
    for (const TankRecord& r : LiveData.rows()) {
        appendLine(out, "Tank ID: ", orEmpty(r.ID));
        // No space follows this caption, so a name "North" reads "Tank Name:North".
        appendLine(out, "Tank Name:", orEmpty(r.TankName));
        appendValueLines(out, r, f, nullptr);
    }
    return out;
}

std::string GetHTMLData(const TankTable& LiveData, const TankTable& LastData, double now,
                        const Formats& f, LogSink& log) {
    log.Log("GetHTML.", 5);
    // Built once per report, so each live tank costs one map lookup rather than a pass over
    // LastData.
    const ValueRows values(LastData);
    std::string out;
    reserveFor(out, LiveData.size());
    appendHtmlStart(out, now, f);
    for (const TankRecord& tank : LiveData.rows()) {
        const std::string_view name = orEmpty(tank.TankName);
        if (!name.empty() && log.logs(5))
            log.Log("Tank Name: " + std::string(name), 5);
        out += "<TR>";
        reporthtml::appendCell(out, orEmpty(tank.ID));
        reporthtml::appendCell(out, name);
        // No log is passed here, so only the text form logs the rows it passes. A tank without a
        // match gets one empty cell after its ID and name.
        if (const TankRecord* r = values.find(tank.ID, nullptr))
            appendValueCells(out, *r, f);
        else
            reporthtml::appendCell(out, "");
    }
    out += reporthtml::kEnd;
    log.Log("Done HTML.", 5);
    return out;
}

std::string GetTextData(const TankTable& LiveData, const TankTable& LastData, double now,
                        const Formats& f, LogSink& log) {
    log.Log("GetText.", 5);
    const ValueRows values(LastData);
    std::string out;
    reserveFor(out, LiveData.size());
    appendLine(out, liveReportTitle(now, f));
    out += kCr;
    for (const TankRecord& tank : LiveData.rows()) {
        const TankRecord* r = values.find(tank.ID, &log);
        // A tank with no row in LastData gets neither its ID nor its name, only this line and a
        // blank line.
        if (!r) {
            appendLine(out, "Last Update: ?");
            out += kCr;
            continue;
        }
        const std::string_view name = orEmpty(tank.TankName);
        if (log.logs(5)) {
            log.Log("Found " + std::string(orEmpty(tank.ID)), 5);
            log.Log("Tank Name: " + std::string(name), 5);
        }
        appendLine(out, "Tank ID: ", orEmpty(tank.ID));
        // An empty name shows as " ?", because the caption carries no space of its own.
        appendLine(out, "Tank Name:", name.empty() ? std::string_view(" ?") : name);
        appendValueLines(out, *r, f, &log);
    }
    log.Log("DoneText.", 5);
    return out;
}

} // namespace lw
