#include "ReportData.h"

#include <vector>

#include "DateTime.h"

namespace lw {
namespace {

std::string titled(std::string_view tankText, double date, std::string pattern, const Formats& f) {
    Formats g = f;
    g.shortDateFormat = std::move(pattern);
    return std::string(tankText) + '-' + formatDate(date, g);
}

constexpr std::string_view kNoReadings = "No readings for tank ";
constexpr std::string_view kNoTank = "No tank chosen.";

std::string noReadings(std::string_view tankText, std::string_view when) {
    if (tankText.empty())
        return std::string(kNoTank);
    std::string text(kNoReadings);
    text.append(tankText).append(when);
    return text;
}

std::string numberText(const std::optional<double>& value, const Formats& f) {
    return value ? formatNumber(*value, f) : std::string();
}

} // namespace

std::span<const ReportColumn> histColumns() {
    static const std::vector<ReportColumn> columns = [] {
        std::vector<ReportColumn> c{{std::string(kHistoryTimeColumn), "Date Time", {}, {}}};
        for (const QuantityInfo& q : kQuantities)
            c.push_back({std::string(q.name), q.caption, {}, q.quantity});
        return c;
    }();
    return columns;
}

std::span<const ReportColumn> monthColumns() {
    static const std::vector<ReportColumn> columns = [] {
        std::vector<ReportColumn> c{{std::string(kHistoryTimeColumn), "Date", {}, {}}};
        for (const QuantityInfo& q : kQuantities) {
            c.push_back({std::string(q.name) + "Min", "Min", q.band, q.quantity, false});
            c.push_back({std::string(q.name) + "Max", "Max", q.band, q.quantity, true});
        }
        return c;
    }();
    return columns;
}

std::string reportCellText(const HistRow& row, const ReportColumn& column, const Formats& f) {
    if (column.quantity)
        return numberText(readingOf(row, quantityInfo(*column.quantity)), f);
    return row.DateTime && isValidDateTime(*row.DateTime) ? formatDateTime(*row.DateTime, f)
                                                          : std::string();
}

std::string reportCellText(const MonthRow& row, const ReportColumn& column, const Formats& f) {
    if (column.quantity) {
        const size_t q = static_cast<size_t>(*column.quantity);
        return numberText((column.largest ? row.max : row.min)[q], f);
    }
    return row.DateTime && isValidDateTime(*row.DateTime) ? formatDate(*row.DateTime, f)
                                                          : std::string();
}

std::string histReportTitle(std::string_view tankText, double date, const Formats& f) {
    return titled(tankText, date, "MMM dd yyyy", f);
}

std::string monthReportTitle(std::string_view tankText, double date, const Formats& f) {
    return titled(tankText, date, "MMM yyyy", f);
}

std::string histNoReadingsText(std::string_view tankText, double date, const Formats& f) {
    return noReadings(tankText, " on " + formatDate(date, f));
}

std::string monthNoReadingsText(std::string_view tankText, double date, const Formats& f) {
    Formats g = f;
    g.shortDateFormat = "MMM yyyy";
    return noReadings(tankText, " in " + formatDate(date, g));
}

} // namespace lw
