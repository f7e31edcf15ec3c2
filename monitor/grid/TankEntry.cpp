/*
 * Turns what the operator types for a new tank into the row the live table stores. It also words
 * the notice shown when a row's ID is shared with another row.
 */
#include "TankEntry.h"

#include <vector>

#include "TableFile.h"

namespace lw {

std::string storedTankId(std::string_view entry) {
    if (entry.empty())
        return std::string(kEmptyTankId);
    // An entry longer than the field's width keeps only its leading characters.
    return std::string(cutToWidth(entry, fieldInfo(TankField::ID).width));
}

TankRecord newTankRecord(std::string_view idEntry, std::string_view name,
                         std::optional<int32_t> comType) {
    TankRecord r;
    r.ID = storedTankId(idEntry);
    r.TankName = std::string(cutToWidth(name, fieldInfo(TankField::TankName).width));
    r.ComType = comType;
    // All four alarms start false; every other field keeps the record's default.
    r.Alarm1 = r.Alarm2 = r.Alarm3 = r.Alarm4 = false;
    return r;
}

std::optional<std::string> duplicateIdText(std::span<const TankRecord> rows, int row) {
    // The row index is not checked; it must be a valid position in rows.
    const std::optional<std::string>& id = rows[static_cast<size_t>(row)].ID;
    if (!id) // no key: decoding finds no row by it
        return std::nullopt;
    std::vector<size_t> same;
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].ID == id)
            same.push_back(r + 1);
    if (same.size() < 2)
        return std::nullopt;
    std::string text = "Tank ID " + *id + " is on rows ";
    for (size_t i = 0; i < same.size(); ++i) {
        if (i > 0)
            text += i + 1 == same.size() ? " and " : ", ";
        text += std::to_string(same[i]);
    }
    // The first match in table order is the row named as getting readings.
    return text + ": only row " + std::to_string(same.front()) + " gets readings.";
}

} // namespace lw
