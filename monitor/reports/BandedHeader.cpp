/*
 * A horizontal header that draws one caption across a group of columns. setBands stores the
 * groups, sizeHint doubles the height while any exist, and paintSection splits a banded column
 * into a top half for the band caption and a bottom half for the column's own header. Columns
 * outside every band, or in a band whose caption is empty, are painted whole by QHeaderView.
 */
#include "BandedHeader.h"

#include <QPainter>

namespace lw {

BandedHeader::BandedHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void BandedHeader::setBands(std::vector<HeaderBand> bands) {
    bands_ = std::move(bands);
    // The height hint changes between banded and unbanded, so the geometry is recomputed before
    // repainting.
    updateGeometries();
    viewport()->update();
}

QSize BandedHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    if (!bands_.empty())
        size.setHeight(size.height() * 2);
    return size;
}

int BandedHeader::captionWidth(int column) const {
    return sectionSizeFromContents(column).width();
}

// Measures a band caption the way a header section of its first column would be measured.
int BandedHeader::captionWidth(const HeaderBand& band) const {
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = band.firstColumn;
    option.text = band.caption;
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this).width();
}

const HeaderBand* BandedHeader::bandOf(int column) const {
    // The first band holding the column wins; an empty caption makes the column unbanded.
    for (const HeaderBand& band : bands_)
        if (column >= band.firstColumn && column < band.firstColumn + band.columns)
            return band.caption.isEmpty() ? nullptr : &band;
    return nullptr;
}

void BandedHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const HeaderBand* band = bandOf(logicalIndex);
    if (!band) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    const int half = rect.height() / 2;
    // The band's caption across all of its shown columns.
    int left = -1, right = -1;
    // The span runs over shown columns only: with a band over columns 2 to 4 and column 3 hidden,
    // it goes from the left of 2 to the right of 4.
    for (int c = band->firstColumn; c < band->firstColumn + band->columns; ++c) {
        if (isSectionHidden(c))
            continue;
        const int x = sectionViewportPosition(c);
        left = left < 0 ? x : std::min(left, x);
        right = std::max(right, x + sectionSize(c));
    }
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = QRect(left, rect.top(), right - left, half);
    option.section = logicalIndex;
    option.text = band->caption;
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::Middle;
    painter->save();
    // Each section paints only its own slice of the caption, so slices painted by separate
    // sections join into one caption.
    painter->setClipRect(rect.intersected(option.rect));
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
    QHeaderView::paintSection(painter, rect.adjusted(0, half, 0, 0), logicalIndex);
}

} // namespace lw
