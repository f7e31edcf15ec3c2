#pragma once
// How wide a grid's column must be to show a text whole, so no number is cut to "2943…".

#include <QString>

class QAbstractItemView;

namespace lw {

// The width a column of `view` needs for `text` in a cell of its font: the text, the margins the
// style leaves on each side, the grid line, and one pixel more, since the text is placed at a
// fraction of a pixel.
int cellWidthFor(const QAbstractItemView& view, const QString& text);

} // namespace lw
