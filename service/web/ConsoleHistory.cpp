/*
 * Checks a request's tank ID and date text before any history lookup, and turns a loaded day or
 * month into compact JSON for the console. The day is transposed from rows into one array per
 * history field, in the order of histFields, so a chart can read each field as one series. The
 * month keeps one object per row, with keys from monthColumns. Both answers are dumped with the
 * replace error handler, so text that is not valid UTF-8 is replaced instead of making the dump
 * throw.
 */
#include "ConsoleHistory.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DateTime.h"
#include "ReportColumns.h"

namespace lw {
namespace {

using Json = nlohmann::json;

constexpr double kUnixEpochDay = 25569; // 1970-01-01 in days since 1899-12-30
constexpr double kSecondsPerDay = 86400;
// The length is checked after leading zeros are stripped, so a tank's text stays below
// 1,000,000,000.
constexpr size_t kMaxIdDigits = 9;

// Empty text is refused; only ASCII digits count, so a sign or a space fails.
bool digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<std::string> consoleTankText(std::string_view id) {
    if (!digits(id))
        return std::nullopt;
    // One zero is kept: "000" gives "0", and "0000000012" passes the length check as "12".
    while (id.size() > 1 && id.front() == '0')
        id.remove_prefix(1);
    if (id.size() > kMaxIdDigits)
        return std::nullopt;
    return std::string(id);
}

std::optional<double> consoleDate(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits(s.substr(0, 4)) ||
        !digits(s.substr(5, 2)) || !digits(s.substr(8, 2)))
        return std::nullopt;
    // The parses are dereferenced unchecked because the digit checks above have already passed.
    const int year = *parseInteger(s.substr(0, 4));
    const int month = *parseInteger(s.substr(5, 2));
    const int day = *parseInteger(s.substr(8, 2));
    // Any year below 1900 is refused, as is any date that isValidDate rejects.
    if (year < 1900 || !isValidDate(year, month, day))
        return std::nullopt;
    return encodeDateTime({year, month, day});
}

std::string dayJson(const DayLoad& day, std::string_view tankText, std::string_view dateText) {
    Json fields = Json::array();
    Json columns = Json::array();
    // columns[i][j] holds field i of row j, so every column has as many entries as the day has
    // rows.
    for (const RowField<HistRow>& f : histFields()) {
        fields.push_back(f.info.name);
        Json column = Json::array();
        for (const HistRow& row : day.rows) {
            const FieldValue v = getRowField(row, f.member);
            // A DateTime day number becomes rounded seconds: 25569.5 gives 0.5 × 86400 = 43200.
            // Other doubles pass through unchanged, and an empty value becomes null.
            if (const auto* d = std::get_if<double>(&v))
                column.push_back(f.info.type == FieldType::DateTime
                                     ? std::round((*d - kUnixEpochDay) * kSecondsPerDay)
                                     : *d);
            else if (const auto* i = std::get_if<int32_t>(&v))
                column.push_back(*i);
            else
                column.push_back(nullptr);
        }
        columns.push_back(std::move(column));
    }
    return Json{{"tank", tankText},
                {"date", dateText},
                {"found", day.found},
                {"error", day.error},
                {"fields", std::move(fields)},
                {"columns", std::move(columns)}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string monthJson(const MonthLoad& month, std::string_view tankText, double date) {
    const CivilTime t = decodeDateTime(date);
    char monthText[16];
    // The remainders keep each part within its printed width, so the text fits the buffer.
    std::snprintf(monthText, sizeof monthText, "%04d-%02d", t.year % 10000, t.month % 100);
    Json rows = Json::array();
    for (const MonthRow& row : month.rows) {
        Json r = Json::object();
        for (const ReportColumn& column : monthColumns()) {
            if (!column.quantity) {
                // A row without its own DateTime is labelled with the month's date.
                const CivilTime d = decodeDateTime(row.DateTime.value_or(date));
                char dayText[16];
                std::snprintf(dayText, sizeof dayText, "%04d-%02d-%02d", d.year % 10000,
                              d.month % 100, d.day % 100);
                r[column.name] = dayText;
                continue;
            }
            const size_t q = static_cast<size_t>(*column.quantity);
            // The column's largest flag picks the row's max or min array at the quantity's index;
            // an empty value leaves the key out.
            if (const auto& value = (column.largest ? row.max : row.min)[q])
                r[column.name] = *value;
        }
        rows.push_back(std::move(r));
    }
    return Json{
        {"tank", tankText}, {"month", monthText}, {"error", month.error}, {"rows", std::move(rows)}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace lw
