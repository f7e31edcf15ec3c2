#pragma once
// A row of a history file as the reports, the trend chart and the export read it. The file's
// "Status" column has no field here and is skipped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Formats.h"
#include "RowFields.h"

namespace lw {

// The first column of every history file: the time the row was written.
inline constexpr std::string_view kHistoryTimeColumn = "DateTime";

struct HistRow {
    std::optional<double> DateTime;
    std::optional<double> Level;
    std::optional<double> Volume;
    std::optional<double> Temperature;
    std::optional<double> LevelBelow;
    std::optional<double> VolumeBelow;
    std::optional<double> LevelAbove;
    std::optional<double> VolumeAbove;
    std::optional<int32_t> Input1;
    std::optional<int32_t> Input2;

    bool operator==(const HistRow&) const = default;
};

// The time column and the quantities, as the table-file reader matches them by name.
std::span<const RowField<HistRow>> histFields();

// Replaces `rows` with the rows of a history file's text, read as table files are (its time
// column with historyFormats). A number is read with either decimal separator, "." or ",": the
// program that wrote the file may run in another locale, and the file has no thousands
// separators that one could be taken for. Throws TableFileError as readTableText does, with
// `rows` holding the rows read until then.
void readHistoryText(std::string bytes, std::vector<HistRow>& rows, const Formats& f);
// The same for a file; also throws std::filesystem::filesystem_error when it cannot be read.
void loadHistoryFile(std::vector<HistRow>& rows, const std::filesystem::path& file,
                     const Formats& f);

} // namespace lw
