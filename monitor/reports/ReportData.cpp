/*
 * Makes the printed titles and the empty-table texts of both reports from the tank text, a date
 * and the caller's formats.
 */
#include "ReportData.h"

#include <vector>

#include "DateTime.h"

namespace lw {
namespace {

std::string titled(std::string_view tankText, double date, std::string pattern, const Formats& f) {
    // Works on a copy whose short date pattern is replaced, so formatDate uses that pattern while
    // keeping the rest of `f`, such as its month names.
    Formats g = f;
    g.shortDateFormat = std::move(pattern);
    return std::string(tankText) + '-' + formatDate(date, g);
}

constexpr std::string_view kNoReadings = "No readings for tank ";
constexpr std::string_view kNoTank = "No tank chosen.";

std::string noReadings(std::string_view tankText, std::string_view when) {
    // An empty tank text gives the no-tank message and ignores `when`.
    if (tankText.empty())
        return std::string(kNoTank);
    std::string text(kNoReadings);
    text.append(tankText).append(when);
    return text;
}

} // namespace

std::string histReportTitle(std::string_view tankText, double date, const Formats& f) {
    return titled(tankText, date, "MMM dd yyyy", f);
}

std::string monthReportTitle(std::string_view tankText, double date, const Formats& f) {
    return titled(tankText, date, "MMM yyyy", f);
}

std::string histNoReadingsText(std::string_view tankText, double date, const Formats& f) {
    // The day text uses the caller's own short date format unchanged; the month text swaps in "MMM
    // yyyy" just as monthReportTitle does.
    return noReadings(tankText, " on " + formatDate(date, f));
}

std::string monthNoReadingsText(std::string_view tankText, double date, const Formats& f) {
    Formats g = f;
    g.shortDateFormat = "MMM yyyy";
    return noReadings(tankText, " in " + formatDate(date, g));
}

} // namespace lw
