#pragma once
// Table files: a header line of column names, then one line per row, the values separated by
// tabs, every line ended by CR LF. Value texts follow the regional formats passed in. Any table
// whose columns are described as RowFields can be saved and loaded; typed front ends for the
// tank tables, the e-mail schedule and the history files sit beside this one.

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "AtomicFile.h"
#include "DateTime.h"
#include "Formats.h"
#include "ReadFile.h"
#include "RowFields.h"

namespace lw {

// The error of a load that met a line with more values than the header has names; it is
// raised after every other line is in the table.
inline constexpr std::string_view kInvalidStreamFormat = "Invalid stream format";

// A load that failed: kInvalidStreamFormat (line: the first line skipped), a header that names
// no column of the table (line 1: the file is not this table's, and nothing is read), or a
// value that does not convert to its column's type (the load stops there; the rows before
// that line stay in the table). what() is "line <n>: <reason>", or the reason alone for a value
// converted outside a file (line 0). Files that cannot be read raise FileReadError, files that
// cannot be written std::filesystem::filesystem_error, instead.
class TableFileError : public std::runtime_error {
public:
    TableFileError(int line, const std::string& reason)
        : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + reason : reason),
          line_(line), reason_(reason) {}
    int line() const { return line_; }
    const std::string& reason() const { return reason_; }

private:
    int line_;
    std::string reason_;
};

// The reason of a header that names no column of the table.
inline constexpr std::string_view kNoKnownColumn = "the header line names no column of this table";

// An in-memory table that may be closed (nullopt): a closed table saves nothing.
template <class Row> using Table = std::optional<std::vector<Row>>;

// The first `width` characters of a UTF-8 text (continuation bytes do not count); the whole
// text when `width` is 0 or less.
std::string_view cutToWidth(std::string_view text, int width);

// The text of a value in its column (nothing for an empty value), from the value detached from
// its record or from the record member's own type. Tabs and line breaks inside a text become
// blanks: they would split the row when it is read back.
void appendValueText(std::string& out, const FieldValue& value, const FieldInfo& column,
                     const Formats& f);
void appendValueText(std::string& out, const std::string& value, const FieldInfo& column,
                     const Formats& f);
void appendValueText(std::string& out, int32_t value, const FieldInfo& column, const Formats& f);
void appendValueText(std::string& out, double value, const FieldInfo& column, const Formats& f);
void appendValueText(std::string& out, bool value, const FieldInfo& column, const Formats& f);

// Converts the texts of a table's values to the values of their columns, for many values in
// the same formats: the forms a date-time may take are worked out once.
class ValueParser {
public:
    explicit ValueParser(const Formats& f);

    // Sets the row's member of `field` to the value of a non-empty text; a text column keeps
    // at most `width` characters (all when the width is 0). Date-times and times are read in
    // the formats' long time form and also in the 24-hour and the 12-hour (AM/PM) forms, since
    // the program that wrote the file may run in another locale. Throws TableFileError (line 0)
    // when the text does not convert.
    template <class Row>
    void set(Row& row, const RowField<Row>& field, std::string_view text) const {
        std::visit([&](auto member) { convert(text, field.info, row.*member); }, field.member);
    }

private:
    void convert(std::string_view text, const FieldInfo& column,
                 std::optional<std::string>& value) const;
    void convert(std::string_view text, const FieldInfo& column,
                 std::optional<int32_t>& value) const;
    // Float, DateTime and Time columns.
    void convert(std::string_view text, const FieldInfo& column,
                 std::optional<double>& value) const;
    void convert(std::string_view text, const FieldInfo& column, std::optional<bool>& value) const;
    template <class Parse>
    std::optional<double> inAnyForm(std::string_view text, Parse parse) const;

    std::vector<Formats> forms_; // the formats themselves first, then the other long times
    std::optional<FixedDateTimeForm> fixed_;
};

// Splits a file's text into lines (CR, LF or CR LF end a line; a byte-order mark selects the
// encoding) and each line after the header into the values of the table's columns.
class TableTextReader {
public:
    TableTextReader(std::string bytes, std::vector<std::string_view> columns);

    // False when the text holds no line at all. Throws TableFileError (kNoKnownColumn) when
    // the first line names none of `columns`.
    bool hasHeader() const { return hasHeader_; }
    // Reads the next row: calls set(column index, text) for each non-empty value under a
    // known name, in the order of the line; false at the end. A line with more values than the
    // header has names is skipped and remembered. TableFileError from `set` (a value that does
    // not convert) leaves with the line's number, and the rest of the line unread.
    template <class Set> bool next(Set&& set);
    // The first line skipped for too many values; 0 when none was.
    int firstSkippedLine() const { return firstSkipped_; }
    // The number of line ends in the text: about as many rows as it holds.
    size_t lineCount() const;

private:
    // Splits the next line at its tabs into parts_; false at the end of the text.
    bool splitLine();

    std::string text_;
    size_t pos_ = 0;
    int line_ = 0; // of the line split last, from 1
    bool hasHeader_ = false;
    int firstSkipped_ = 0;
    std::vector<int> columnAt_; // column index per header position, -1 when unused
    std::vector<std::string_view> parts_;
};

template <class Set> bool TableTextReader::next(Set&& set) {
    while (splitLine()) {
        if (parts_.size() > columnAt_.size()) {
            if (!firstSkipped_) // more values than the header has names
                firstSkipped_ = line_;
            continue;
        }
        for (size_t position = 0; position < parts_.size(); ++position) {
            const int column = columnAt_[position];
            if (column < 0 || parts_[position].empty())
                continue;
            try {
                set(static_cast<size_t>(column), parts_[position]);
            } catch (const TableFileError& e) {
                throw TableFileError(line_, e.reason());
            }
        }
        return true;
    }
    return false;
}

// No table file of the programs comes near this; what does is no table file.
inline constexpr size_t kTableFileSizeLimit = size_t{256} << 20;

// The whole file as bytes; throws FileReadError (a std::filesystem::filesystem_error) when it
// cannot be read, is no regular file or holds more than kTableFileSizeLimit bytes.
std::string readWholeFile(const std::filesystem::path& file);
// Replaces the file atomically; throws std::filesystem::filesystem_error when it cannot.
void writeWholeFile(const std::filesystem::path& file, std::string_view bytes,
                    Durability durability = Durability::Flushed);

template <class Row>
std::string tableText(const std::vector<Row>& rows, std::span<const RowField<Row>> fields,
                      const Formats& f) {
    std::string out;
    for (size_t c = 0; c < fields.size(); ++c) {
        if (c)
            out += '\t';
        out += fields[c].info.name;
    }
    out += "\r\n";
    for (const Row& row : rows) {
        for (size_t c = 0; c < fields.size(); ++c) {
            if (c)
                out += '\t';
            std::visit(
                [&](auto member) {
                    if (const auto& value = row.*member)
                        appendValueText(out, *value, fields[c].info, f);
                },
                fields[c].member);
        }
        out += "\r\n";
    }
    return out;
}

// Replaces `rows` with the rows of `bytes`, or leaves them alone and returns false when the text
// holds no line. Throws TableFileError (see there) with `rows` holding the rows read until then.
template <class Row>
bool readTableText(std::string bytes, std::vector<Row>& rows, std::span<const RowField<Row>> fields,
                   const Formats& f) {
    std::vector<std::string_view> columns;
    for (const RowField<Row>& field : fields)
        columns.push_back(field.info.name);
    TableTextReader reader(std::move(bytes), std::move(columns));
    if (!reader.hasHeader())
        return false;
    rows.clear();
    rows.reserve(reader.lineCount());
    const ValueParser parser(f);
    // A row joins the table when its whole line converted.
    const Row empty{};
    Row row = empty;
    const auto set = [&](size_t c, std::string_view text) { parser.set(row, fields[c], text); };
    while (reader.next(set)) {
        rows.push_back(std::move(row));
        row = empty; // a copy: clearing the row in place takes longer
    }
    if (reader.firstSkippedLine())
        throw TableFileError(reader.firstSkippedLine(), std::string(kInvalidStreamFormat));
    return true;
}

template <class Row>
void saveTableFile(const Table<Row>& table, std::span<const RowField<Row>> fields,
                   const std::filesystem::path& file, const Formats& f) {
    if (table)
        writeWholeFile(file, tableText(*table, fields, f));
}

// Opens the table (empty) if it was closed, then reads the file into it as readTableText does.
template <class Row>
void loadTableFile(Table<Row>& table, std::span<const RowField<Row>> fields,
                   const std::filesystem::path& file, const Formats& f) {
    std::string bytes = readWholeFile(file);
    if (!table)
        table.emplace();
    readTableText(std::move(bytes), *table, fields, f);
}

} // namespace lw
