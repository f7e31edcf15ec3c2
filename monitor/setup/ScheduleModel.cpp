/*
 * Presents a Table<ScheduleRow> as a Qt table model: rows() is the table's vector, read in order,
 * with the four columns of Column. setData writes edits straight into that vector.
 * insertScheduleRow and removeScheduleRow wrap their vector changes in Qt's begin/end
 * notifications, and reload wraps the caller's load in a model reset. setFormats and
 * rowsChangedInTable announce every cell as changed for changes the grid did not make. The display
 * role formats times with the stored Formats, while the edit role hands out raw values: the
 * frequency code and the time as a QTime.
 */
#include "ScheduleModel.h"

#include <QTime>
#include <algorithm>
#include <cmath>

#include "DateTime.h"
#include "ScheduleRules.h"

namespace lw {
namespace {

// Indexed by Column, so the order here must match the enum's for headerData to caption the right
// column.
const char* const kCaptions[ScheduleModel::ColumnCount] = {"Email", "Frequency", "Time",
                                                           "Last Sent"};

QString qText(const std::string& s) {
    return QString::fromStdString(s);
}

// The width of the first entry of scheduleFields(), which setData uses to cut an edited address.
int emailWidth() {
    return scheduleFields()[0].info.width;
}

} // namespace

// Linear search over the type list; the first entry whose number matches gives the name.
QString frequencyName(const std::optional<int32_t>& code) {
    if (!code)
        return {};
    for (const ScheduleType& t : ScheduleTypeData())
        if (t.ScheduleTypeNumber == *code)
            return QString::fromLatin1(t.ScheduleTypeString.data(),
                                       static_cast<qsizetype>(t.ScheduleTypeString.size()));
    return QString::number(*code);
}

ScheduleModel::ScheduleModel(Table<ScheduleRow>& table, const Formats& formats, QObject* parent)
    : QAbstractTableModel(parent), table_(table), formats_(formats) {}

void ScheduleModel::setFormats(const Formats& formats) {
    // Formats change the Time and LastSent texts of every row, so all cells are announced again.
    formats_ = formats;
    rowsChangedInTable();
}

void ScheduleModel::reload(const std::function<void()>& load) {
    beginResetModel();
    load();
    endResetModel();
}

void ScheduleModel::rowsChangedInTable() {
    // An empty model has no cell for index(0, 0), so nothing is announced.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void ScheduleModel::insertScheduleRow(int position, ScheduleRow row) {
    // Out-of-range positions are pulled in: -3 inserts at the front, anything past the count
    // appends.
    position = std::clamp(position, 0, rowCount());
    beginInsertRows({}, position, position);
    rows().insert(rows().begin() + position, std::move(row));
    endInsertRows();
}

void ScheduleModel::removeScheduleRow(int row) {
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    rows().erase(rows().begin() + row);
    endRemoveRows();
}

int ScheduleModel::rowCount(const QModelIndex& parent) const {
    // Zero when the table tests false, so the grid never reads rows() from it.
    return parent.isValid() || !table_ ? 0 : static_cast<int>(rows().size());
}

int ScheduleModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ScheduleModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const ScheduleRow& r = rows()[static_cast<size_t>(index.row())];
    const bool edit = role == Qt::EditRole;
    switch (index.column()) {
    case Email:
        return qText(r.Email.value_or(""));
    case Frequency:
        if (edit)
            return r.DataType ? QVariant(*r.DataType) : QVariant();
        return frequencyName(r.DataType);
    case Time:
        // The time is stored as a fraction of a day: 0.5 gives 43,200,000 ms, which is 12:00. The
        // modulo turns a value that rounds to a whole day into 0:00, which QTime accepts. No time
        // gives midnight.
        if (edit)
            return QTime::fromMSecsSinceStartOfDay(
                static_cast<int>(std::lround(r.Time.value_or(0) * kMsPerDay)) %
                static_cast<int>(kMsPerDay));
        return r.Time ? qText(formatTime(*r.Time, formats_)) : QString();
    case LastSent:
        return r.LastSent ? qText(formatDateTime(*r.LastSent, formats_)) : QString();
    default:
        return {};
    }
}

QVariant ScheduleModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return {};
    return QString::fromLatin1(kCaptions[section]);
}

Qt::ItemFlags ScheduleModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool ScheduleModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.row() >= rowCount())
        return false;
    ScheduleRow& r = rows()[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case Email: {
        // Longer text is cut to the field width, and an empty result clears the address.
        const QString text = value.toString().left(emailWidth());
        r.Email = text.isEmpty() ? std::nullopt : std::optional(text.toStdString());
        break;
    }
    case Frequency:
        // An invalid QVariant, as data gives for no frequency, clears the code.
        r.DataType = value.isValid() ? std::optional(value.toInt()) : std::nullopt;
        break;
    case Time: {
        const QTime time = value.toTime();
        // The reverse of data: 18:30 is 66,600,000 ms, which gives 0.770833.
        r.Time =
            time.isValid() ? std::optional(time.msecsSinceStartOfDay() / kMsPerDay) : std::nullopt;
        break;
    }
    case LastSent: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty()) {
            r.LastSent.reset();
            break;
        }
        const auto when = parseDateTime(text.toStdString(), formats_);
        // Text that does not parse leaves the row unchanged and announces nothing.
        if (!when)
            return false;
        r.LastSent = *when;
        break;
    }
    default:
        return false;
    }
    // Only the edited cell is announced; no other column depends on it.
    emit dataChanged(index, index);
    return true;
}

} // namespace lw
