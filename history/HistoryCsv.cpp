/*
 * Writes report rows as CSV. `csv` emits the columns' names joined by commas, then one line per
 * row whose cells come from reportCellText in en-US formats, escaped by appendCsvField. historyCsv
 * and monthCsv differ only in the column set and row type.
 */
#include "HistoryCsv.h"

#include "ReportColumns.h"

namespace lw {
namespace {

// A CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
void appendCsvField(std::string& out, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    out += '"';
}

template <class Row>
std::string csv(std::span<const ReportColumn> columns, std::span<const Row> rows) {
    const Formats f = Formats::enUS();
    std::string out;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c)
            out += ',';
        // Column names are written as they are, without quoting.
        out += columns[c].name;
    }
    out += "\r\n";
    for (const Row& row : rows) {
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c)
                out += ',';
            appendCsvField(out, reportCellText(row, columns[c], f));
        }
        out += "\r\n";
    }
    return out;
}

} // namespace

std::string historyCsv(std::span<const HistRow> rows) {
    return csv(histColumns(), rows);
}

std::string monthCsv(std::span<const MonthRow> rows) {
    return csv(monthColumns(), rows);
}

} // namespace lw
