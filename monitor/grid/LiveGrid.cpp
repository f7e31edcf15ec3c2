/*
 * Sets up the table view for the live model and guards its editors with Timer1_. edit records the
 * editor it has just opened and starts the timer. The event filter restarts the timer on each key
 * typed into that editor, and Timer1Timer closes the editor, discarding its text, when the timer
 * fires outside the ID column. closeEditor stops the timer and forgets the editor on every close.
 * Column widths come from the column table, with the date-time column widened to fit its formatted
 * text.
 */
#include "LiveGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <algorithm>

#include "CellWidth.h"
#include "DateTime.h"
#include "LiveDataModel.h"
#include "LiveGridDelegate.h"

namespace lw {

LiveGrid::LiveGrid(LiveDataModel& model, QWidget* parent)
    : QTableView(parent), model_(model), delegate_(new LiveGridDelegate(this)) {
    setModel(&model_);
    setItemDelegate(delegate_);
    // Without sorting, a view row is always the same as a table row, which focusRow and
    // focusedRowChanged rely on.
    setSortingEnabled(false);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed | SelectedClicked);
    setAlternatingRowColors(false);
    setWordWrap(false);
    verticalHeader()->hide();

    QFont cells = font();
    cells.setPointSize(kCellPointSize);
    setFont(cells);
    // Captions stay in the window's own size, so they fit the narrow columns.
    horizontalHeader()->setFont(parent ? parent->font() : QFont());
    // Rows are six pixels taller than a line of the cell font.
    verticalHeader()->setDefaultSectionSize(QFontMetrics(cells).height() + 6);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    for (const LiveColumnInfo& c : liveColumns())
        setColumnWidth(static_cast<int>(c.column), c.width ? c.width : kDefaultColumnWidth);
    fitTimeColumn();
    // The minimum height holds the header, kMinimumRows rows, the frame on both sides and a
    // horizontal scroll bar.
    setMinimumHeight(horizontalHeader()->sizeHint().height() +
                     kMinimumRows * verticalHeader()->defaultSectionSize() + 2 * frameWidth() +
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));

    Timer1_.setInterval(kWatchdogMs);
    connect(&Timer1_, &QTimer::timeout, this, &LiveGrid::Timer1Timer);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { emit focusedRowChanged(current.row()); });
}

int LiveGrid::focusedRow() const {
    const QModelIndex current = currentIndex();
    // Without a current cell, the first row counts as focused, or -1 when the table is empty.
    return current.isValid() ? current.row() : (model_.rowCount() > 0 ? 0 : -1);
}

void LiveGrid::focusRow(int row) {
    if (row < 0 || row >= model_.rowCount())
        return;
    // Moving to another row keeps the current column.
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model_.index(row, column));
}

void LiveGrid::setColumnShown(LiveColumn column, bool shown) {
    setColumnHidden(static_cast<int>(column), !shown);
}

bool LiveGrid::columnShown(LiveColumn column) const {
    return !isColumnHidden(static_cast<int>(column));
}

void LiveGrid::fitTimeColumn() {
    // Two-digit month, day and hour, and the wider of the day-half texts.
    const double widest = encodeDateTime({2026, 12, 28, 10, 58, 58});
    const QString text = QString::fromStdString(formatDateTime(widest, model_.formats()));
    const int column = static_cast<int>(LiveColumn::DateTime);
    // The measured width only widens the column, never narrowing it below the table's width.
    setColumnWidth(column,
                   std::max(liveColumn(LiveColumn::DateTime).width, cellWidthFor(*this, text)));
}

void LiveGrid::Timer1Timer() {
    // Nothing is closed when no editor is open or none was recorded; an editor in the ID column is
    // never timed out.
    if (!editorOpen() || !editor_ || editorColumn_ == static_cast<int>(LiveColumn::ID))
        return;
    // RevertModelCache drops the typed text, so the model keeps its value.
    closeEditor(editor_, QAbstractItemDelegate::RevertModelCache);
}

bool LiveGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Only an editor opened by this call is recorded, so a repeated edit call does not restart the
    // timer.
    const bool wasEditing = editorOpen();
    if (!QTableView::edit(index, trigger, event))
        return false;
    if (!wasEditing && editorOpen()) {
        // indexWidget may give null; the timer still runs, but keys then do not restart it.
        editor_ = indexWidget(index);
        editorColumn_ = index.column();
        if (editor_)
            editor_->installEventFilter(this);
        Timer1_.start();
    }
    return true;
}

void LiveGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // The timer stops and the editor is forgotten before the base class closes it, since the
    // editor may be gone afterwards.
    Timer1_.stop();
    if (editor)
        editor->removeEventFilter(this);
    editor_ = nullptr;
    editorColumn_ = -1;
    QTableView::closeEditor(editor, hint);
}

bool LiveGrid::eventFilter(QObject* watched, QEvent* event) {
    // Every key typed into the editor gives the operator a fresh five seconds.
    if (watched == editor_ && event->type() == QEvent::KeyPress)
        Timer1_.start();
    // The filter never consumes an event; it only restarts the timer.
    return QTableView::eventFilter(watched, event);
}

void LiveGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // resized is emitted only after the base class has laid the view out at its new size.
    emit resized();
}

} // namespace lw
