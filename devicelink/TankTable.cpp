/*
 * Keeps the rows in a vector, with a map from each ID to the first row holding it that is rebuilt
 * only when needed. Edits that can move rows or change an ID just mark the map invalid, and
 * findId() rebuilds it on the next lookup, so a run of edits costs a single rebuild.
 */
#include "TankTable.h"

namespace lw {

TankTable::TankTable(std::vector<TankRecord> rows) : rows_(std::move(rows)) {}

void TankTable::assign(std::vector<TankRecord> rows) {
    rows_ = std::move(rows);
    indexValid_ = false;
}

void TankTable::insertRow(int position, TankRecord record) {
    // Inserting shifts every later row, so their indexed positions go stale.
    rows_.insert(rows_.begin() + position, std::move(record));
    indexValid_ = false;
}

int TankTable::appendRow(TankRecord record) {
    const int row = size();
    // A new last row never shadows an earlier one, so the index can take it as it is.
    if (indexValid_ && record.ID)
        firstRow_.try_emplace(*record.ID, row);
    rows_.push_back(std::move(record));
    return row;
}

void TankTable::removeRow(int row) {
    rows_.erase(rows_.begin() + row);
    indexValid_ = false;
}

void TankTable::setRow(int row, TankRecord record) {
    // Only a changed ID invalidates; other field changes leave the map correct.
    if (record.ID != rows_[static_cast<size_t>(row)].ID)
        indexValid_ = false;
    rows_[static_cast<size_t>(row)] = std::move(record);
}

void TankTable::setField(int row, TankField field, const FieldValue& value) {
    lw::setField(rows_[static_cast<size_t>(row)], field, value);
    if (field == TankField::ID)
        indexValid_ = false;
}

std::optional<int> TankTable::findId(std::string_view id) const {
    // Rebuilds from a const method, so the map and its flag change even on a const table.
    if (!indexValid_)
        rebuildIndex();
    const auto it = firstRow_.find(id);
    if (it == firstRow_.end())
        return std::nullopt;
    return it->second;
}

void TankTable::rebuildIndex() const {
    // try_emplace keeps the first row of a duplicate ID: rows 2 and 5 with ID "7" map to 2.
    firstRow_.clear();
    for (int row = 0; row < size(); ++row)
        if (const auto& id = rows_[static_cast<size_t>(row)].ID)
            firstRow_.try_emplace(*id, row);
    indexValid_ = true;
}

std::string firstTankName(const TankTable& table, std::span<const std::string> ids) {
    for (const std::string& id : ids) {
        const std::optional<int> row = table.findId(id);
        // A row that is found but has an absent or empty name is skipped and the next ID tried;
        // the result is an empty string when none has a name.
        if (row && table[*row].TankName && !table[*row].TankName->empty())
            return *table[*row].TankName;
    }
    return {};
}

} // namespace lw
