/*
 * Presents the live tank table to Qt views. data answers each role from the row's record, the
 * column table from liveColumn, the per-tank alarm map and the staleness state, and setData writes
 * the operator's edits back and raises rowEdited. load, insertTank and removeTank wrap each change
 * of the table in the model's begin and end calls, so attached views stay in step. Staleness
 * depends on clock_, staleAfterSeconds_ and notLive_. refreshStale compares every row with
 * staleShown_ and repaints only the rows whose look changed, so it has to be called again as time
 * passes.
 */
#include "LiveDataModel.h"

#include <QBrush>
#include <QColor>

#include "TableFile.h"
#include "TankEntry.h"
#include "TankTableFile.h"

namespace lw {
namespace {

const QColor kRelayOn(0, 128, 0);
const QColor kRelayOff(Qt::white);
const QColor kStaleText(Qt::gray);
const QString kStaleTip = QStringLiteral("No update for %1 (Last Update %2)");

// The four relay columns are check cells that the operator sets, so data gives them an empty box
// and a green or white background where other check cells show nothing.
bool isRelay(LiveColumn c) {
    return c == LiveColumn::Relay1 || c == LiveColumn::Relay2 || c == LiveColumn::Relay3 ||
           c == LiveColumn::Relay4;
}

// The alarms of a row's tank.
std::span<const ActiveAlarm>
alarmsOf(const std::unordered_map<uint32_t, std::vector<ActiveAlarm>>& alarms,
         const TankRecord& row) {
    // With no alarms at all, or no ID on the row, nothing is looked up; otherwise alarmTankId maps
    // the stored ID text to the map's key.
    const std::optional<uint32_t> id =
        alarms.empty() || !row.ID ? std::nullopt : alarmTankId(*row.ID);
    const auto it = id ? alarms.find(*id) : alarms.end();
    // The span points into alarms_ and stays valid only until setAlarms rebuilds the map.
    return it == alarms.end() ? std::span<const ActiveAlarm>() : it->second;
}

// Only a bool alternative counts; every other alternative of the value reads as unknown.
std::optional<bool> boolOf(const FieldValue& v) {
    if (const bool* b = std::get_if<bool>(&v))
        return *b;
    return std::nullopt;
}

} // namespace

LiveDataModel::LiveDataModel(const Formats& formats, QObject* parent)
    : QAbstractTableModel(parent), formats_(formats) {}

void LiveDataModel::setFormats(const Formats& formats) {
    formats_ = formats;
    // With no rows there is nothing to repaint, and index(rowCount() - 1, ...) would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, kLiveColumnCount - 1),
                         {Qt::DisplayRole});
}

void LiveDataModel::load(const std::filesystem::path& file) {
    beginResetModel();
    try {
        loadTankTable(LiveData_, file, formats_);
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

void LiveDataModel::save(const std::filesystem::path& file, Durability durability) const {
    saveTankTable(LiveData_, file, formats_, durability);
}

void LiveDataModel::insertTank(int position, TankRecord record) {
    // `position` runs from 0 to the row count; the new row goes before the row now at that
    // position.
    beginInsertRows({}, position, position);
    LiveData_.insertRow(position, std::move(record));
    endInsertRows();
}

void LiveDataModel::removeTank(int row) {
    beginRemoveRows({}, row, row);
    LiveData_.removeRow(row);
    endRemoveRows();
}

void LiveDataModel::fieldWritten(int row, TankField field) {
    // columnOf turns the field into its grid column, so only that one cell repaints, for every
    // role.
    const QModelIndex cell = index(row, static_cast<int>(columnOf(field)));
    emit dataChanged(cell, cell);
}

void LiveDataModel::setStaleness(const Clock* clock, int staleAfterSeconds) {
    clock_ = clock;
    staleAfterSeconds_ = staleAfterSeconds;
    // Refreshing at once lets a change of limit or clock take effect before the next timed
    // refresh.
    refreshStale();
}

bool LiveDataModel::isStaleRow(int row) const {
    // Rows outside the table are never stale.
    if (row < 0 || row >= LiveData_.size())
        return false;
    // Not being live marks every row stale; otherwise a null clock leaves every row fresh.
    return notLive_ || (clock_ && isStale(LiveData_[row], clock_->now(), staleAfterSeconds_));
}

void LiveDataModel::setNotLive(const QString& reason) {
    notLive_ = reason;
    refreshStale();
}

void LiveDataModel::setLive() {
    // Already live: returning here skips a pass over every row.
    if (!notLive_)
        return;
    notLive_.reset();
    refreshStale();
}

int LiveDataModel::refreshStale() {
    // resize keeps existing entries and gives new rows false, so a new row that is already stale
    // repaints on its first pass.
    staleShown_.resize(static_cast<size_t>(LiveData_.size()), false);
    int stale = 0;
    // Example: shown {false, true, false} and now {false, false, true} returns 1 and repaints rows
    // 1 and 2 only.
    for (int row = 0; row < LiveData_.size(); ++row) {
        const bool now = isStaleRow(row);
        stale += now ? 1 : 0;
        if (staleShown_[static_cast<size_t>(row)] == now)
            continue;
        staleShown_[static_cast<size_t>(row)] = now;
        emit dataChanged(index(row, 0), index(row, kLiveColumnCount - 1),
                         {Qt::ForegroundRole, Qt::ToolTipRole, StaleRole});
    }
    return stale;
}

void LiveDataModel::setAlarms(std::span<const ActiveAlarm> alarms) {
    // The map is rebuilt from scratch; alarms whose quantity is None are dropped, and a tank's
    // alarms keep their input order.
    alarms_.clear();
    for (const ActiveAlarm& a : alarms)
        if (a.key.quantity != AlarmQuantity::None)
            alarms_[a.key.tankId].push_back(a);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, kLiveColumnCount - 1),
                         {Qt::BackgroundRole, Qt::ToolTipRole});
}

QColor LiveDataModel::alarmColour(AlarmPriority priority, bool active) {
    // Any priority other than High or Medium gets the yellow.
    const QColor colour = priority == AlarmPriority::High     ? QColor(255, 64, 64)
                          : priority == AlarmPriority::Medium ? QColor(255, 176, 0)
                                                              : QColor(255, 240, 96);
    // A returned alarm gets the same hue made lighter by lighter(150).
    return active ? colour : colour.lighter(150);
}

int LiveDataModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent has no children.
    return parent.isValid() ? 0 : LiveData_.size();
}

int LiveDataModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kLiveColumnCount;
}

QVariant LiveDataModel::data(const QModelIndex& index, int role) const {
    // Rows past the table's end give no data.
    if (!index.isValid() || index.row() >= LiveData_.size())
        return {};
    const LiveColumnInfo& c = liveColumn(index.column());
    const TankRecord& row = LiveData_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(cellText(row, c.column, formats_));
    case Qt::EditRole:
        // Only the three text and code editors get an edit value; a missing ID or name edits as
        // empty text, and a missing ComType gives an invalid value, which setData reads back as
        // none.
        switch (c.field) {
        case TankField::ID:
            return QString::fromStdString(row.ID.value_or(""));
        case TankField::TankName:
            return QString::fromStdString(row.TankName.value_or(""));
        case TankField::ComType:
            return row.ComType ? QVariant(*row.ComType) : QVariant();
        default:
            return {};
        }
    case Qt::CheckStateRole: {
        if (c.kind != CellKind::Check)
            return {};
        const auto on = boolOf(getField(row, c.field));
        // An alarm not yet seen shows no box; a relay, which the operator sets, an empty one.
        if (!on && !isRelay(c.column))
            return {};
        return on.value_or(false) ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::BackgroundRole:
        // An alarm colour wins over the relay colour; a relay with an unknown value paints white,
        // and other columns keep the view's background.
        if (const auto alarm = cellAlarm(c.column, alarmsOf(alarms_, row), formats_))
            return QBrush(alarmColour(alarm->priority, alarm->active));
        if (!isRelay(c.column))
            return {};
        return QBrush(boolOf(getField(row, c.field)).value_or(false) ? kRelayOn : kRelayOff);
    case Qt::ForegroundRole:
        // The whole row greys, whatever column is asked.
        return isStaleRow(index.row()) ? QVariant(QBrush(kStaleText)) : QVariant();
    case Qt::ToolTipRole: {
        QStringList tips;
        // Tooltip lines are the cell's alarm first, then either the not-live reason or the row's
        // age, joined by newlines.
        if (const auto alarm = cellAlarm(c.column, alarmsOf(alarms_, row), formats_))
            tips << QString::fromStdString(alarm->tip);
        if (notLive_) {
            tips << *notLive_;
        } else if (isStaleRow(index.row())) {
            // clock_ is not null here: with notLive_ unset, a row is stale only when a clock is
            // set. A row without an age counts as 0 seconds.
            const double age = rowAgeSeconds(row, clock_->now()).value_or(0);
            tips << kStaleTip.arg(
                QString::fromStdString(ageText(age)),
                QString::fromStdString(cellText(row, LiveColumn::DateTime, formats_)));
        }
        return tips.isEmpty() ? QVariant() : QVariant(tips.join('\n'));
    }
    case Qt::TextAlignmentRole:
        if (c.kind == CellKind::Number)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case StaleRole:
        return isStaleRow(index.row());
    case BatteryLevelRole: {
        const FieldValue v = getField(row, c.field);
        // Only a stored int32 level gives a bar; any other value leaves the bar delegate without
        // one.
        if (const int32_t* level = std::get_if<int32_t>(&v))
            return *level;
        return {};
    }
    default:
        return {};
    }
}

QVariant LiveDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display captions come from the column table; everything else goes to the
    // base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kLiveColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    const std::string_view caption = liveColumn(section).caption;
    // The view carries its own length, so the caption is converted as Latin-1 without needing a
    // terminator.
    return QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
}

Qt::ItemFlags LiveDataModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const LiveColumnInfo& c = liveColumn(index.column());
    if (c.editable)
        f |= c.kind == CellKind::Check ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

bool LiveDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= LiveData_.size())
        return false;
    const LiveColumnInfo& c = liveColumn(index.column());
    if (!c.editable)
        return false;
    // Where no branch assigns it, as with an empty name or a ComType that is not a number, v keeps
    // its default-constructed value and setField stores that.
    FieldValue v;
    if (c.kind == CellKind::Check) {
        if (role != Qt::CheckStateRole)
            return false;
        // Checked gives true; every other check state gives false.
        v = value.value<Qt::CheckState>() == Qt::Checked;
    } else if (role != Qt::EditRole) {
        return false;
    } else if (c.field == TankField::ID) {
        v = storedTankId(value.toString().toStdString());
    } else if (c.field == TankField::TankName) {
        const std::string name = value.toString().toStdString();
        if (!name.empty())
            v = std::string(cutToWidth(name, fieldInfo(TankField::TankName).width));
    } else if (c.field == TankField::ComType) {
        bool ok = false;
        const int code = value.toInt(&ok);
        if (value.isValid() && ok)
            v = static_cast<int32_t>(code);
    } else {
        return false;
    }
    // The table is written before the signals, so the repaint and whoever posts the row on
    // rowEdited both see the new value.
    LiveData_.setField(index.row(), c.field, v);
    emit dataChanged(index, index);
    emit rowEdited(index.row(), c.field);
    return true;
}

} // namespace lw
