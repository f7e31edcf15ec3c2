/*
 * Builds the monthly report window. Column 0 is the date; after it, the columns come in pairs,
 * each pair under a band caption in the banded header. The constructor sets the widths and bands,
 * then hands the model to the base. Load follows the same order as the history report. Columns are
 * hidden per band rather than per column, and the band texts are also passed to printing.
 */
#include "MonthlyReport1.h"

#include <QTableView>

#include "BandedHeader.h"

namespace lw {
namespace {

const QString kCaption = QStringLiteral("Monthly Report");

} // namespace

MonthlyReport::MonthlyReport(Dialogs& dialogs, SelectColForm& selectCol, const Clock& clock,
                             QWidget* parent)
    : ReportWindow(ReportKind::Monthly, dialogs, selectCol, clock, parent),
      MonthData_(monthColumns()) {
    setWindowTitle(kCaption);
    setMinimumSize(kMinimumSize);
    resize(kClientSize);
    std::vector<HeaderBand> bands;
    std::vector<int> widths;
    const auto columns = monthColumns();
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        // Column 0 gets kBandWidth (100) and every other column gets half of it (50), so a
        // two-column band starts at 100 wide.
        widths.push_back(c == 0 ? kBandWidth : kBandWidth / 2);
        // Each odd column starts a band of two columns. Columns 1–2 share column 1's band caption,
        // columns 3–4 share column 3's, and so on.
        if (c % 2 == 1)
            bands.push_back({c, 2, qtText(columns[static_cast<size_t>(c)].band)});
    }
    // The bands are set before setModel because setModel calls fitColumns at once, and that fit
    // widens columns to fit the band captions.
    header().setBands(std::move(bands));
    setModel(MonthData_, std::move(widths));
}

void MonthlyReport::Load() {
    applyFlags();
    MonthData_.setFormats(formats_);
    MonthLoad month = history().month(tankText().toStdString(), date());
    MonthData_.setRows(std::move(month.rows));
    loaded(month.error);
}

void MonthlyReport::applyFlags() {
    for (int c = 0; c < MonthData_.columnCount(); ++c)
        grid().setColumnHidden(c, !flags_[static_cast<size_t>(monthBandOf(c))]);
}

QString MonthlyReport::printTitle() const {
    return QString::fromStdString(monthReportTitle(tankText().toStdString(), date(), formats_));
}

QString MonthlyReport::noReadingsText() const {
    return QString::fromStdString(monthNoReadingsText(tankText().toStdString(), date(), formats_));
}

std::vector<QString> MonthlyReport::printedBands() const {
    // One band text per column, column 0 included. PrintClick turns band printing on when this
    // list is not empty.
    std::vector<QString> bands;
    for (const auto& column : monthColumns())
        bands.push_back(qtText(column.band));
    return bands;
}

} // namespace lw
