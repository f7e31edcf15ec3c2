/*
 * Builds the history row's column table at compile time and reads history text with it. Column 0
 * is the time column and column i+1 is kQuantities[i]; kNumberMembers marks which of those columns
 * are floating-point optionals. readHistoryText hands each cell of a line to its `set` lambda.
 * Numbers go to the marked member, and every other cell goes to ValueParser. Each finished line
 * becomes a row, and lines the reader skipped are reported only after the loop. loadHistoryFile is
 * the same reader fed a whole file.
 */
#include "HistRow.h"

#include <array>

#include "HistoryFile.h"
#include "Quantities.h"
#include "TableFile.h"

namespace lw {
namespace {

constexpr std::array<RowField<HistRow>, 1 + kQuantityCount> kFields = [] {
    std::array<RowField<HistRow>, 1 + kQuantityCount> fields{};
    // The time column is read through the same table, with the formats historyFormats gives.
    fields[0] = {{kHistoryTimeColumn, FieldType::DateTime, 0}, &HistRow::DateTime};
    for (size_t i = 0; i < kQuantityCount; ++i)
        fields[i + 1] = {{kQuantities[i].name, fieldType(kQuantities[i]), 0},
                         std::visit([](auto member) -> RowMember<HistRow> { return member; },
                                    kQuantities[i].reading)};
    return fields;
}();

// The member of each floating-point column, null for the others: numbers are read here, in
// either decimal separator, the rest by the table reader.
constexpr auto kNumberMembers = [] {
    using Number = std::optional<double> HistRow::*;
    std::array<Number, kFields.size()> members{};
    for (size_t c = 0; c < kFields.size(); ++c)
        if (kFields[c].info.type == FieldType::Float &&
            std::holds_alternative<Number>(kFields[c].member))
            members[c] = std::get<Number>(kFields[c].member);
    return members;
}();

} // namespace

std::span<const RowField<HistRow>> histFields() {
    return kFields;
}

void readHistoryText(std::string bytes, std::vector<HistRow>& rows, const Formats& f) {
    std::vector<std::string_view> names;
    for (const RowField<HistRow>& field : kFields)
        names.push_back(field.info.name);
    TableTextReader reader(std::move(bytes), std::move(names));
    rows.clear();
    // Text without the expected header yields no rows and no error.
    if (!reader.hasHeader())
        return;
    rows.reserve(reader.lineCount());
    const Formats own = historyFormats(f);
    Formats other = own;
    // For example, an own separator of "," gives "." as the other one, and "." (or any other)
    // gives ",".
    other.decimalSeparator = own.decimalSeparator == ',' ? '.' : ',';
    const ValueParser parser(own);
    const HistRow empty{};
    HistRow row = empty;
    const auto set = [&](size_t c, std::string_view text) {
        double number;
        if (const auto member = kNumberMembers[c];
            member && (parseNumber(text, own, number) || parseNumber(text, other, number))) {
            row.*member = number;
            return;
        }
        parser.set(row, kFields[c], text); // the value, or the reader's error for it
    };
    while (reader.next(set)) {
        rows.push_back(row);
        // The reset keeps a value from one line out of the next line's empty cells.
        row = empty; // a copy: clearing the row in place takes longer
    }
    // The throw comes after the loop, so `rows` already holds every line that did read; the error
    // names only the first skipped line.
    if (reader.firstSkippedLine())
        throw TableFileError(reader.firstSkippedLine(), std::string(kInvalidStreamFormat));
}

void loadHistoryFile(std::vector<HistRow>& rows, const std::filesystem::path& file,
                     const Formats& f) {
    // Clearing here also leaves `rows` empty when readWholeFile throws before readHistoryText
    // runs.
    rows.clear();
    readHistoryText(readWholeFile(file), rows, f);
}

} // namespace lw
