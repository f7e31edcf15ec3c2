/*
 * Prints a table model as a paged report. print() first works out Metrics from the printer's page
 * and fonts: the column widths, scaled so the grid's widths fill the page width, and the rows per
 * page. It then paints each page: the title on the first page only, the captions on every page,
 * that page's rows, and a footer with the page count and printedAt. Columns usually come from
 * shownColumns(). metrics() reads the printer's current page layout, so setUpPrinter has to run
 * before print for the landscape Letter page to apply.
 */
#include "ReportPrint.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTableView>
#include <algorithm>

#include "ProductTexts.h"

namespace lw {
namespace {

constexpr double kMarginInch = 0.5;
constexpr double kBandInch = 0.2; // page header and footer
constexpr int kTitlePoints = 12;
constexpr int kCellPoints = 8;
const QString kPageText = QStringLiteral("Page %1 of %2");
const QColor kCaptionFill(230, 230, 230);
const QColor kRule(160, 160, 160);

QFont pointFont(int points, bool bold = false) {
    QFont f;
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

} // namespace

// Sizes are in the printer's device pixels. The row counts are fixed per page, so the page for any
// row follows from arithmetic alone.
struct ReportPrint::Metrics {
    double width = 0, height = 0; // the printable area, device units
    double band = 0;              // page header and footer height
    double titleHeight = 0, captionHeight = 0, rowHeight = 0;
    std::vector<double> widths;
    int firstPageRows = 1, pageRows = 1;

    // With 30 rows on the first page and 33 on later pages, 100 rows give 1 + (70 + 32) / 33 = 4
    // pages, starting at rows 0, 30, 63 and 96. Zero rows still give one page with captions and
    // footer.
    int pages(int rows) const {
        return rows <= firstPageRows ? 1 : 1 + (rows - firstPageRows + pageRows - 1) / pageRows;
    }
    int firstRowOf(int page) const { return page == 0 ? 0 : firstPageRows + (page - 1) * pageRows; }
    int rowsOn(int page) const { return page == 0 ? firstPageRows : pageRows; }
};

ReportPrint::ReportPrint(const QAbstractItemModel& model, std::vector<Column> columns,
                         QString title, QString printedAt, Layout layout)
    : model_(model), columns_(std::move(columns)), title_(std::move(title)),
      printedAt_(std::move(printedAt)), layout_(layout) {}

// Hidden columns are skipped and keep no width. A column past the end of bandOf gets an empty
// band, and a grid with no model gives no columns.
std::vector<ReportPrint::Column> ReportPrint::shownColumns(const QTableView& grid,
                                                           const std::vector<QString>& bandOf) {
    std::vector<Column> columns;
    const int count = grid.model() ? grid.model()->columnCount() : 0;
    for (int c = 0; c < count; ++c)
        if (!grid.isColumnHidden(c))
            columns.push_back({c, static_cast<double>(grid.columnWidth(c)),
                               static_cast<size_t>(c) < bandOf.size()
                                   ? bandOf[static_cast<size_t>(c)]
                                   : QString()});
    return columns;
}

void ReportPrint::setUpPrinter(QPrinter& printer, const QString& documentName) {
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape,
                                      QMarginsF(kMarginInch, kMarginInch, kMarginInch, kMarginInch),
                                      QPageLayout::Inch));
    printer.setDocName(documentName);
    printer.setCreator(QString::fromLatin1(kMainCaption));
}

ReportPrint::Metrics ReportPrint::metrics(QPrinter& printer, QPainter& painter) const {
    Metrics m;
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    m.width = area.width();
    m.height = area.height();
    // A band of 0.2 inch at 600 dpi is 120 device pixels.
    m.band = kBandInch * printer.resolution();
    painter.setFont(pointFont(kTitlePoints, true));
    m.titleHeight = painter.fontMetrics().height() * 1.8;
    painter.setFont(pointFont(kCellPoints, true));
    // The caption block is captionLines plus 0.6 line heights; with bands it is doubled, and
    // paintCaptions splits it into a band row and a column row.
    m.captionHeight =
        painter.fontMetrics().height() * (0.6 + layout_.captionLines) * (layout_.bands ? 2 : 1);
    painter.setFont(pointFont(kCellPoints));
    m.rowHeight = painter.fontMetrics().height() * 1.5;

    // Each width is floored at 1 so a zero-width column still gets a sliver and the total is never
    // zero. Grid widths of 100 and 300 on a 4000-pixel page become 1000 and 3000.
    double total = 0;
    for (const Column& c : columns_)
        total += std::max(c.width, 1.0);
    for (const Column& c : columns_)
        m.widths.push_back(std::max(c.width, 1.0) * m.width / std::max(total, 1.0));
    // The body lies between the header and footer bands and below the captions. Only the first
    // page also loses the title height. The floor of 1 keeps pages() from dividing by zero when
    // the fonts outgrow the page.
    const double body = m.height - 2 * m.band - m.captionHeight;
    m.firstPageRows = std::max(1, static_cast<int>((body - m.titleHeight) / m.rowHeight));
    m.pageRows = std::max(1, static_cast<int>(body / m.rowHeight));
    return m;
}

void ReportPrint::print(QPrinter* printer) const {
    QPainter painter(printer);
    const Metrics m = metrics(*printer, painter);
    const int pages = m.pages(model_.rowCount());
    for (int page = 0; page < pages; ++page) {
        // A new page is started only between pages; starting one before the first would print a
        // blank sheet.
        if (page > 0)
            printer->newPage();
        paintPage(painter, m, page, pages);
    }
}

double ReportPrint::paintCaptions(QPainter& painter, const Metrics& m, double y) const {
    painter.setFont(pointFont(kCellPoints, true));
    // When banded, the caption height is halved: band names go on the upper row and column
    // captions on the lower one.
    const double row = layout_.bands ? m.captionHeight / 2 : m.captionHeight;
    auto cell = [&](const QRectF& r, const QString& text, Qt::Alignment align) {
        painter.fillRect(r, kCaptionFill);
        painter.setPen(QPen(kRule, 0));
        painter.drawRect(r);
        painter.setPen(Qt::black);
        painter.drawText(r.adjusted(3, 0, -3, 0), align | Qt::AlignVCenter | Qt::TextWordWrap,
                         text);
    };
    double x = 0;
    for (size_t c = 0; c < columns_.size();) {
        const QString& band = columns_[c].band;
        size_t end = c + 1;
        double span = m.widths[c];
        const bool banded = layout_.bands && !band.isEmpty();
        // Only adjacent columns that share a non-empty band are merged under one band cell. The
        // same band split by another column forms two groups.
        if (banded)
            for (; end < columns_.size() && columns_[end].band == band; ++end)
                span += m.widths[end];
        if (banded) {
            cell(QRectF(x, y, span, row), band, Qt::AlignHCenter);
            double cx = x;
            for (size_t k = c; k < end; ++k) {
                cell(QRectF(cx, y + row, m.widths[k], row),
                     model_.headerData(columns_[k].column, Qt::Horizontal).toString(),
                     Qt::AlignLeft);
                cx += m.widths[k];
            }
        } else {
            cell(QRectF(x, y, span, m.captionHeight),
                 model_.headerData(columns_[c].column, Qt::Horizontal).toString(), Qt::AlignLeft);
        }
        x += span;
        // Moves past the whole group just painted.
        c = end;
    }
    return y + m.captionHeight;
}

void ReportPrint::paintCell(QPainter& painter, const QRectF& cell, const QModelIndex& index) const {
    const QVariant align = index.data(Qt::TextAlignmentRole);
    Qt::Alignment alignment = Qt::AlignLeft;
    // The model may give the alignment as Qt::Alignment or as a plain int. Only the horizontal
    // part is kept, and text is always centred vertically.
    if (align.metaType() == QMetaType::fromType<Qt::Alignment>())
        alignment = align.value<Qt::Alignment>();
    else if (align.isValid())
        alignment = Qt::Alignment(align.toInt());
    alignment = (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    // The side padding scales with the row height: 20% of it.
    const double pad = cell.height() * 0.2;
    painter.setPen(Qt::black);
    painter.drawText(cell.adjusted(pad, 0, -pad, 0), alignment, index.data().toString());
}

void ReportPrint::paintPage(QPainter& painter, const Metrics& m, int page, int pages) const {
    double y = m.band;
    if (page == 0) {
        painter.setFont(pointFont(kTitlePoints, true));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, y, m.width, m.titleHeight), Qt::AlignCenter, title_);
        y += m.titleHeight;
    }
    y = paintCaptions(painter, m, y);

    painter.setFont(pointFont(kCellPoints));
    const int first = m.firstRowOf(page);
    const int last = std::min(model_.rowCount(), first + m.rowsOn(page));
    for (int row = first; row < last; ++row, y += m.rowHeight) {
        double x = 0;
        for (size_t c = 0; c < columns_.size(); ++c) {
            const QRectF cell(x, y, m.widths[c], m.rowHeight);
            const QModelIndex index = model_.index(row, columns_[c].column);
            // Uses the model's row colours, so highlighted rows print as they appear in the grid.
            const QVariant background = index.data(Qt::BackgroundRole);
            if (background.isValid())
                painter.fillRect(cell, background.value<QBrush>());
            paintCell(painter, cell, index);
            // A zero-width pen draws a one-pixel rule. NoBrush stops the outline from filling over
            // the text just drawn.
            painter.setPen(QPen(kRule, 0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cell);
            x += m.widths[c];
        }
    }

    painter.setPen(Qt::black);
    // The page count and printedAt share the footer rect, one centred and the other right-aligned,
    // and printedAt is repeated on every page.
    const QRectF footer(0, m.height - m.band, m.width, m.band);
    painter.drawText(footer, Qt::AlignCenter, kPageText.arg(page + 1).arg(pages));
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, printedAt_);
}

} // namespace lw
