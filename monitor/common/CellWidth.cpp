/*
 * Measures the text in the view's font, rounds up, then adds the margins and the extra pixels. For
 * example, an advance of 40.3 with a focus margin of 2 gives 41 + 2·3 + 2 = 49.
 */
#include "CellWidth.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QStyle>
#include <cmath>

namespace lw {

int cellWidthFor(const QAbstractItemView& view, const QString& text) {
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const auto advance =
        static_cast<int>(std::ceil(QFontMetricsF(view.font()).horizontalAdvance(text)));
    return advance + 2 * margin + 2;
}

} // namespace lw
