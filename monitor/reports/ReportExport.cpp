/*
 * Runs the reports from the command line without a window. It parses the switches into a request,
 * checks that the history folder can be listed, then loads the day or the month through
 * HistoryFolder. It writes the rows as CSV or as an HTML page and returns an exit code. All text
 * uses en-US formats, so the output is the same on every locale.
 */
#include "ReportExport.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <type_traits>

#include "DateTime.h"
#include "HistoryCsv.h"
#include "HistoryFile.h"

namespace lw {
namespace {

constexpr std::string_view kUsage =
    "usage: Levelwatch --export history|monthly --tank ID --date YYYY-MM-DD "
    "[--format csv|html]";

// False on an empty string. Only ASCII digits count, so "+12" and "-1" fail.
bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD" of a real day.
std::optional<double> isoDate(std::string_view s) {
    // The layout and the digits are checked first, so the parseInteger results below are always
    // read from digit-only strings. For example, "2026-2-09" fails the size check.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !allDigits(s.substr(0, 4)) ||
        !allDigits(s.substr(5, 2)) || !allDigits(s.substr(8, 2)))
        return std::nullopt;
    const int year = *parseInteger(s.substr(0, 4));
    const int month = *parseInteger(s.substr(5, 2));
    const int day = *parseInteger(s.substr(8, 2));
    // Year 0 is rejected. isValidDate rejects days that do not exist, such as 2026-02-30.
    if (year < 1 || !isValidDate(year, month, day))
        return std::nullopt;
    return encodeDateTime({year, month, day});
}

// Every text of these pages is a digit string, a date or one of the fixed captions, so none
// needs escaping.
template <class Row>
std::string html(const std::string& title, const std::string& header,
                 std::span<const ReportColumn> columns, std::span<const Row> rows) {
    const Formats f = Formats::enUS();
    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                      "</title>\n</head>\n<body>\n<h1>" + title +
                      "</h1>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n<thead>\n" +
                      header + "</thead>\n<tbody>\n";
    for (const Row& row : rows) {
        out += "<tr>";
        for (const auto& column : columns) {
            // Quantity columns are right-aligned, matching the window model's isNumber.
            out += column.quantity ? "<td align=\"right\">" : "<td>";
            out += reportCellText(row, column, f);
            out += "</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n</body>\n</html>\n";
    return out;
}

std::string th(std::string_view text, std::string_view attributes = {}) {
    std::string out = "<th";
    if (!attributes.empty())
        out += ' ' + std::string(attributes);
    return out + '>' + std::string(text) + "</th>";
}

template <class Rows> void write(std::ostream& out, const ExportRequest& r, const Rows& rows) {
    const bool html = r.format == ExportRequest::Format::Html;
    // The function is chosen from the row type at compile time, so each kind of row is only ever
    // passed to its own formatter.
    if constexpr (std::is_same_v<typename Rows::value_type, HistRow>)
        out << (html ? historyHtml(r.tankText, r.date, rows) : historyCsv(rows));
    else
        out << (html ? monthHtml(r.tankText, r.date, rows) : monthCsv(rows));
}

} // namespace

std::variant<ExportRequest, std::string> parseExportArguments(std::span<const std::string> args) {
    ExportRequest r;
    std::optional<std::string> kind, tank, date, format;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // In "--name=value" form the text is split at the first '='. Otherwise the next argument
        // is taken as the value whatever it is, so "--tank --date" gives the tank the value
        // "--date".
        if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        }
        std::optional<std::string>* slot = name == kExportSwitch ? &kind
                                           : name == "--tank"    ? &tank
                                           : name == "--date"    ? &date
                                           : name == "--format"  ? &format
                                                                 : nullptr;
        // An unknown name is reported before a missing value, and a switch given twice keeps its
        // later value.
        if (!slot)
            return "unknown argument '" + name + "'";
        if (!value)
            return name + " needs a value";
        *slot = std::move(value);
    }
    // The checks run in the order kind, tank, date, format, and only the first problem is
    // reported.
    if (!kind || (*kind != "history" && *kind != "monthly"))
        return "--export takes 'history' or 'monthly'" +
               (kind ? ", not '" + *kind + "'" : std::string());
    r.kind = *kind == "history" ? ExportRequest::Kind::History : ExportRequest::Kind::Monthly;
    if (!tank)
        return "--tank ID is missing";
    // historyTankText can still reject a digit string; r.tankText takes its result, not the text
    // as typed.
    const std::optional<std::string> text =
        allDigits(*tank) ? historyTankText(*tank) : std::nullopt;
    if (!text)
        return "'" + *tank + "' is no tank ID: an ID is a whole number (0 or more)";
    r.tankText = *text;
    if (!date)
        return "--date YYYY-MM-DD is missing";
    const std::optional<double> day = isoDate(*date);
    if (!day)
        return "'" + *date + "' is no date of the form YYYY-MM-DD";
    r.date = *day;
    if (format && *format != "csv" && *format != "html")
        return "--format takes 'csv' or 'html', not '" + *format + "'";
    // Comparing the optional with "html" is false when no format was given, so CSV is the default.
    r.format = format == "html" ? ExportRequest::Format::Html : ExportRequest::Format::Csv;
    return r;
}

std::string historyHtml(std::string_view tankText, double date, std::span<const HistRow> rows) {
    std::string header = "<tr>";
    for (const auto& column : histColumns())
        header += th(column.caption);
    header += "</tr>\n";
    return html("History Report " + histReportTitle(tankText, date, Formats::enUS()), header,
                histColumns(), rows);
}

std::string monthHtml(std::string_view tankText, double date, std::span<const MonthRow> rows) {
    const auto columns = monthColumns();
    // The date caption spans both header rows. Each odd column adds a band two columns wide, and
    // every later column adds its caption to the second row. With columns 0–4, the first row is
    // date, band 1, band 3 and the second row is captions 1–4.
    std::string bands = "<tr>" + th(columns[0].caption, "rowspan=\"2\"");
    std::string captions = "<tr>";
    for (size_t c = 1; c < columns.size(); ++c) {
        if (c % 2 == 1)
            bands += th(columns[c].band, "colspan=\"2\"");
        captions += th(columns[c].caption);
    }
    return html("Monthly Report " + monthReportTitle(tankText, date, Formats::enUS()),
                bands + "</tr>\n" + captions + "</tr>\n", columns, rows);
}

int runExport(std::span<const std::string> args, const HistoryFolder& history, std::ostream& out,
              std::ostream& err) {
    const auto parsed = parseExportArguments(args);
    // Any parse failure gives exit code 1, with the message and the usage line.
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        err << "Levelwatch: " << *message << "\n" << kUsage << "\n";
        return kExportBadArguments;
    }
    const ExportRequest& r = std::get<ExportRequest>(parsed);
    const std::filesystem::path& folder = history.path();
    std::error_code listing;
    // Listing the folder only tests that it can be read. If it cannot, the export stops before
    // anything is written to `out`.
    const std::filesystem::directory_iterator files(folder, listing);
    if (listing) {
        err << "Levelwatch: " << folder.string() << ": " << listing.message() << "\n";
        return kExportUnreadable;
    }
    std::string error;
    if (r.kind == ExportRequest::Kind::History) {
        DayLoad day = history.day(r.tankText, r.date);
        write(out, r, day.rows);
        error = std::move(day.error);
    } else {
        MonthLoad month = history.month(r.tankText, r.date);
        write(out, r, month.rows);
        error = std::move(month.error);
    }
    // Flushing first makes a failed buffered write show up in the stream state checked below.
    out.flush();
    if (!error.empty())
        err << "Levelwatch: " << folder.string() << '/' << error << "\n";
    // A full disk or a closed file behind standard output: the report is not whole.
    if (!out) {
        err << "Levelwatch: the report could not be written to standard output\n";
        return kExportUnwritten;
    }
    return error.empty() ? kExportOk : kExportUnreadable;
}

} // namespace lw
