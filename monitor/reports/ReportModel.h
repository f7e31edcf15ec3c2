#pragma once
// A report's rows as a read-only grid sees them: one row per report row, the report's columns
// with their captions, cell texts in the current formats, numbers right-aligned.

#include <QAbstractTableModel>
#include <array>
#include <span>
#include <vector>

#include "Formats.h"
#include "ReportData.h"

namespace lw {

inline QString qtText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The advance of each ASCII character in a font, for finding a column's widest text.
using CharAdvances = std::array<int, 128>;

class ReportTableModel : public QAbstractTableModel {
public:
    // The row whose text in `column` is the widest, each character as wide as `advance` gives
    // (any other byte as wide as an M); -1 without rows. Quick on a busy day's 17,280 rows, so
    // the window measures one text per column with the real font.
    virtual int widestRow(int column, const CharAdvances& advance) const = 0;
};

template <class Row> class ReportModel final : public ReportTableModel {
public:
    explicit ReportModel(std::span<const ReportColumn> columns) : columns_(columns) {}

    std::span<const ReportColumn> columns() const { return columns_; }
    const std::vector<Row>& rows() const { return rows_; }
    void setRows(std::vector<Row> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    void setFormats(const Formats& formats) {
        beginResetModel();
        formats_ = formats;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        if (!index.isValid())
            return {};
        const auto& column = columns_[static_cast<size_t>(index.column())];
        if (role == Qt::DisplayRole)
            return QString::fromStdString(
                reportCellText(rows_[static_cast<size_t>(index.row())], column, formats_));
        if (role == Qt::TextAlignmentRole)
            return static_cast<int>(Qt::AlignVCenter |
                                    (isNumber(column) ? Qt::AlignRight : Qt::AlignLeft));
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override {
        if (orientation != Qt::Horizontal || section < 0 ||
            section >= static_cast<int>(columns_.size()))
            return {};
        if (role == Qt::DisplayRole)
            return qtText(columns_[static_cast<size_t>(section)].caption);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    int widestRow(int column, const CharAdvances& advance) const override {
        const ReportColumn& c = columns_[static_cast<size_t>(column)];
        int widest = -1;
        int widestWidth = -1;
        for (size_t r = 0; r < rows_.size(); ++r) {
            int width = 0;
            for (const unsigned char ch : reportCellText(rows_[r], c, formats_))
                width += advance[ch < advance.size() ? ch : 'M'];
            if (width > widestWidth) {
                widestWidth = width;
                widest = static_cast<int>(r);
            }
        }
        return widest;
    }

    static bool isNumber(const ReportColumn& column) { return column.quantity.has_value(); }

private:
    std::span<const ReportColumn> columns_;
    std::vector<Row> rows_;
    Formats formats_;
};

} // namespace lw
