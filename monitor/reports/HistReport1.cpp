/*
 * Builds the one-day history report window on top of the shared report window. The constructor
 * sets the caption and sizes, adds a Refresh button that calls Load, and hands the model with its
 * column widths to the base. Load hides columns by the flags, gives the model the current formats,
 * reads the tank's day through the history folder, replaces the rows and passes the load error on,
 * so the base can choose between the table and the no-readings text. Titles and empty-table text
 * come from the ReportData helpers.
 */
#include "HistReport1.h"

#include <QPushButton>
#include <QTableView>

namespace lw {
namespace {

const QString kCaption = QStringLiteral("History Report");
constexpr int kDateTimeWidth = 160;
constexpr int kValueWidth = 85;
constexpr QSize kInitialSize{820, 460};

} // namespace

HistReport::HistReport(Dialogs& dialogs, SelectColForm& selectCol, const Clock& clock,
                       QWidget* parent)
    : ReportWindow(ReportKind::History, dialogs, selectCol, clock, parent),
      HistData_(histColumns()) {
    setWindowTitle(kCaption);
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    auto* refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    connect(refresh, &QPushButton::clicked, this, &HistReport::Load);
    addButton(refresh);
    // One design width per model column. Column 0, the date and time, gets the wider width.
    // fitColumns only ever widens these.
    std::vector<int> widths(static_cast<size_t>(HistData_.columnCount()), kValueWidth);
    widths[0] = kDateTimeWidth;
    setModel(HistData_, std::move(widths));
}

void HistReport::Load() {
    // Columns are hidden before setFormats and setRows reset the model. Each reset triggers
    // fitColumns, which skips hidden columns, so the fit measures only the columns that will be
    // shown.
    applyFlags();
    HistData_.setFormats(formats_);
    DayLoad day = history().day(tankText().toStdString(), date());
    HistData_.setRows(std::move(day.rows));
    loaded(day.error);
}

void HistReport::applyFlags() {
    // Flag c hides or shows grid column c: one flag per column.
    for (size_t c = 0; c < flags_.size(); ++c)
        grid().setColumnHidden(static_cast<int>(c), !flags_[c]);
}

QString HistReport::printTitle() const {
    return QString::fromStdString(histReportTitle(tankText().toStdString(), date(), formats_));
}

QString HistReport::noReadingsText() const {
    return QString::fromStdString(histNoReadingsText(tankText().toStdString(), date(), formats_));
}

} // namespace lw
