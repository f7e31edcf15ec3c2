/*
 * Draws and edits the live grid's cells beyond what the standard item delegate does. Battery
 * columns get the standard cell painted first and then a framed bar inside it. Check columns skip
 * the standard paint and draw a centred box on the cell's own background. The ID, tank name and
 * communication type columns get their own editors. Painting reads the model's battery-level,
 * stale and check-state roles, so a stale row fades its bar and greys its boxes. editorEvent turns
 * a click or space on a checkable cell into a setData of the opposite state, and the ID and
 * communication-type editors emit pollKeyEdited while the operator changes them.
 */
#include "LiveGridDelegate.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "CodeTables.h"
#include "LiveDataModel.h"
#include "LiveGridRules.h"
#include "TankIdValidator.h"

namespace lw {
namespace {

// Pixels left free on each side between the cell's rectangle and the bar's track.
constexpr int kBarMargin = 3;

LiveColumn columnAt(const QModelIndex& index) {
    return static_cast<LiveColumn>(index.column());
}

// A colour faded towards grey, for what a stale row shows.
QColor staleColour(const QColor& c) {
    // Each channel becomes one part its own value to three parts the colour's grey, so lime (0,
    // 255, 0) with grey 127 turns into (95, 159, 95).
    const int grey = qGray(c.rgb());
    const auto mix = [grey](int v) { return (v + 3 * grey) / 4; };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

// The view is converted by its length, so it need not end in a null character.
QString text(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// GoodBat is lime and PoorBat red; FairBat and any other value fall to dark green.
QColor batteryBarColour(int style) {
    switch (style) {
    case BatteryBar::GoodBat:
        return QColor(0, 255, 0); // lime
    case BatteryBar::PoorBat:
        return QColor(255, 0, 0);
    default:
        return QColor(0, 128, 0);
    }
}

void LiveGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // Check cells return before the base paint, because paintCheck draws the background itself and
    // must not get the standard indicator too.
    const CellKind kind = liveColumn(columnAt(index)).kind;
    if (kind == CellKind::Check) {
        paintCheck(painter, option, index);
        return;
    }
    // The base draws the background, selection and text; cellText gives battery cells no text, so
    // the bar lies on a plain cell.
    QStyledItemDelegate::paint(painter, option, index);
    if (kind != CellKind::Battery)
        return;
    const QVariant level = index.data(LiveDataModel::BatteryLevelRole);
    // An invalid role value stands for an empty level, which batteryBar gives a fill of 0: only
    // the empty track is drawn.
    const BatteryBar bar = batteryBar(level.isValid() ? std::optional<int32_t>(level.toInt())
                                                      : std::optional<int32_t>());
    // A stale row's bar is faded like its text: the charge it shows is not the current one.
    QColor colour = batteryBarColour(bar.style);
    if (index.data(LiveDataModel::StaleRole).toBool())
        colour = staleColour(colour);
    // The frame is drawn one pixel short on the right and bottom because a pen-drawn rectangle
    // covers one pixel more than its size.
    const QRect track = option.rect.adjusted(kBarMargin, kBarMargin, -kBarMargin, -kBarMargin);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(track.adjusted(0, 0, -1, -1));
    // The fill is a share of the track's inner width (the two frame pixels off), rounded. A
    // 100-pixel cell gives a 94-pixel track and 92 inside; a level of 75 fills 0.75 × 92 + 0.5 =
    // 69.5, truncated to 69 pixels.
    const int width = static_cast<int>(bar.fill * (track.width() - 2) + 0.5);
    if (width > 0)
        painter->fillRect(QRect(track.left() + 1, track.top() + 1, width, track.height() - 2),
                          colour);
    painter->restore();
}

// A check box in the middle of its cell, on the cell's own background.
void LiveGridDelegate::paintCheck(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QVariant state = index.data(Qt::CheckStateRole);
    // The item's own check indicator is switched off, so the control draws only background,
    // selection and focus; the box comes separately, centred.
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    // A cell without a check state shows the background alone.
    if (!state.isValid())
        return;
    QStyleOptionViewItem box = option;
    box.rect = checkRect(option);
    // A stale row's boxes are drawn disabled, greyed like its text.
    const bool stale = index.data(LiveDataModel::StaleRole).toBool();
    // A stale row drops State_Enabled so the style draws the box disabled; a partially checked
    // state counts as off.
    box.state =
        (stale ? QStyle::State_None : (option.state & QStyle::State_Enabled)) |
        (state.value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, cell.widget);
}

QRect LiveGridDelegate::checkRect(const QStyleOptionViewItem& option) {
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    // The indicator's metric size is centred on the cell. For example, a 13 × 13 box in a 70 × 24
    // cell at the origin starts at (28, 5).
    return QRect(option.rect.center().x() - w / 2, option.rect.center().y() - h / 2, w, h);
}

bool LiveGridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only check columns take the event handling below; every other kind behaves as standard.
    if (liveColumn(columnAt(index)).kind != CellKind::Check)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // A relay the operator sets: a click on its box, or the space key, turns it over.
    if (!(index.flags() & Qt::ItemIsUserCheckable))
        return false;
    bool toggle = false;
    // Only a left-button release inside the box toggles it; a click elsewhere in the cell does
    // nothing.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        toggle = mouse->button() == Qt::LeftButton &&
                 checkRect(option).contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        toggle = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        // Consuming the double click keeps the view from trying to open an editor on the cell.
        return true; // no editor for a check box
    }
    if (!toggle)
        return false;
    const bool on = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    // The returned value is setData's result, so a refused change leaves the event unhandled.
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

QWidget* LiveGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    switch (columnAt(index)) {
    case LiveColumn::ID: {
        auto* edit = new QLineEdit(parent);
        // The validator is parented to the line edit and goes with it.
        edit->setValidator(new TankIdValidator(edit));
        // textEdited fires only on the operator's typing, not on setEditorData's setText, so
        // opening the editor sends no signal.
        connect(edit, &QLineEdit::textEdited, this, &LiveGridDelegate::pollKeyEdited);
        return edit;
    }
    case LiveColumn::TankName: {
        auto* edit = new QLineEdit(parent);
        // The name editor stops at the stored field's width.
        edit->setMaxLength(fieldInfo(TankField::TankName).width);
        return edit;
    }
    case LiveColumn::ComType: {
        auto* box = new QComboBox(parent);
        for (const CodeText& entry : ComTypeData())
            box->addItem(text(entry.text), entry.code ? QVariant(*entry.code) : QVariant());
        // activated fires only on the operator's choice, not on the setCurrentIndex in
        // setEditorData.
        connect(box, &QComboBox::activated, this, &LiveGridDelegate::pollKeyEdited);
        return box;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void LiveGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // The first entry stands for an empty code.
        const QVariant code = index.data(Qt::EditRole);
        // A code that no entry carries makes findData return -1, which leaves the box with nothing
        // chosen.
        box->setCurrentIndex(code.isValid() ? box->findData(code) : 0);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void LiveGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // Writes the chosen entry's code, or an invalid QVariant when the entry has none or
        // nothing is chosen.
        model->setData(index, box->currentData(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

} // namespace lw
