/*
 * Names, stamps and appends the daily history files. The free functions give the time formats, the
 * file name, the tank text and the two due rules. HistoryFile builds a path from folder, date and
 * tank, and append writes header and row together. writeIfDue gates append with monitorHistoryDue
 * and LastSave.
 */
#include "HistoryFile.h"

#include <fstream>

#include "HistRow.h"
#include "Quantities.h"
#include "ValueText.h"

namespace lw {
namespace {

constexpr std::string_view kStatusColumn = "Status";

} // namespace

Formats historyFormats(const Formats& f) {
    Formats h = f;
    // Only the patterns are replaced; the separators and the rest of `f` stay.
    h.shortDateFormat = "MM/dd/yyyy";
    h.longTimeFormat = "HH:mm:ss";
    return h;
}

std::string historyFileName(double date, std::string_view tankText, const Formats& f) {
    Formats name = f;
    // The pattern is applied through formatDate, so the month part is the locale's abbreviation.
    name.shortDateFormat = "yyyyMMMdd";
    std::string text = formatDate(date, name);
    text += '-';
    text += tankText;
    text += ".txt";
    return text;
}

std::optional<std::string> historyTankText(std::string_view id) {
    // "007" parses to 7 and is written back as "7"; text parseInteger rejects gives nullopt.
    const std::optional<int32_t> n = parseInteger(id);
    if (!n)
        return std::nullopt;
    return std::to_string(*n);
}

bool monitorHistoryDue(double lastSave, bool change, double now) {
    // The comparison is strict: a row exactly 58 s after the last one is not due without a change.
    return change || now > lastSave + kHistoryInterval;
}

bool serviceHistoryDue(const std::optional<double>& rowDateTime, bool change, bool alarmChange,
                       double now) {
    // A row with no DateTime is always due.
    return change || alarmChange || !rowDateTime || now > *rowDateTime + kHistoryInterval;
}

HistoryFile::HistoryFile(std::filesystem::path folder, Formats formats)
    : folder_(std::move(folder)), formats_(std::move(formats)),
      timeFormats_(historyFormats(formats_)) {}

std::filesystem::path HistoryFile::path(uint32_t tankId, double now) const {
    return folder_ / historyFileName(now, std::to_string(tankId), formats_);
}

bool HistoryFile::append(const TankRecord& row, uint32_t tankId, bool isInterface,
                         double now) const {
    const std::filesystem::path file = path(tankId, now);
    std::string text;
    std::error_code error;
    // When exists fails, `error` is set and the result is false, so a header is written.
    if (!std::filesystem::exists(file, error)) {
        text += kHistoryTimeColumn;
        text += '\t';
        text += kStatusColumn;
        for (const Quantity q : kFileOrder) {
            text += '\t';
            text += quantityInfo(q).name;
        }
        text += "\r\n";
    }
    text += formatDateTime(now, timeFormats_);
    text += '\t' + valueText(getField(row, TankField::Status), formats_);
    for (const Quantity q : kFileOrder) {
        const QuantityInfo& info = quantityInfo(q);
        // Interface-only quantities come last in kFileOrder, so a plain tank stops after its 7
        // fields.
        if (!loggedFor(info, isInterface))
            break; // they come last
        text += '\t' + valueText(getField(row, info.source), formats_);
    }
    text += "\r\n";

    // Header and row leave in one write: a reader never meets a new file without its row.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out)
        return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // Checking after close also catches a failure of the final flush.
    return !out.fail();
}

bool HistoryFile::writeIfDue(const TankRecord& row, uint32_t tankId, bool change, bool isInterface,
                             double now) {
    const auto last = LastSave.find(tankId);
    // A tank never written counts as last saved at 0, so any later `now` is due.
    if (!monitorHistoryDue(last == LastSave.end() ? 0.0 : last->second, change, now))
        return false;
    if (!append(row, tankId, isInterface, now))
        return false;
    // `now` is remembered only after a successful append, so a lost row is retried on the next
    // frame.
    LastSave[tankId] = now;
    return true;
}

} // namespace lw
