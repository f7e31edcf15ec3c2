/*
 * Gives each schedule grid column its own editor and decides what an edit stores. Addresses and
 * last sending times are line edits with rules, the frequency is a combo box of the schedule
 * types, and the time is free text read by parseTimeEntry. setModelData refuses a non-empty entry
 * that breaks its rule. It then emits entryRefused with the cell's header and one-based row, and
 * writes nothing, so the cell keeps its old value.
 */
#include "ScheduleDelegate.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTime>
#include <cmath>

#include "DateTime.h"
#include "MailEntry.h"
#include "ScheduleModel.h"
#include "ScheduleRules.h"
#include "TimeEntry.h"

namespace lw {
namespace {

QString text(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Each refusal names its cell ("Time in row 2") first.
const QString kCell = QStringLiteral("%1 in row %2: ");
const QString kNotAnAddress = QStringLiteral("\"%1\" is not an e-mail address: not taken.");
const QString kNotADateTime =
    QStringLiteral("\"%1\" is not a date and time such as %2: not taken.");
const QString kNotATime =
    QStringLiteral("\"%1\" is not a time of day such as %2 or %3: not taken.");
const double kExampleDateTime = 46000.5; // 12/9/2025 noon
const double kExampleTime = 18.5 / 24;   // 6:30 PM
const QString kExampleTimeWithoutSeconds = QStringLiteral("18:30");

// A date and time in the program's formats, or nothing.
class DateTimeTextValidator final : public QValidator {
public:
    DateTimeTextValidator(const Formats& formats, QObject* parent)
        : QValidator(parent), formats_(formats) {}
    // This returns only Acceptable or Intermediate, never Invalid, so typing is never blocked. An
    // unparsable text is caught when the edit is committed, through hasAcceptableInput.
    State validate(QString& input, int&) const override {
        const QString t = input.trimmed();
        return t.isEmpty() || parseDateTime(t.toStdString(), formats_) ? Acceptable : Intermediate;
    }

private:
    Formats formats_;
};

// Falls back to default formats when the index does not belong to a ScheduleModel. The static
// keeps the returned reference valid.
const Formats& formatsOf(const QModelIndex& index) {
    static const Formats fallback;
    const auto* model = qobject_cast<const ScheduleModel*>(index.model());
    return model ? model->formats() : fallback;
}

} // namespace

QWidget* ScheduleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    switch (index.column()) {
    case ScheduleModel::Email: {
        auto* edit = new QLineEdit(parent);
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(text(kEmailAddressPattern)), edit));
        return edit;
    }
    case ScheduleModel::Frequency: {
        auto* box = new QComboBox(parent);
        // Each item shows the type's text and carries its number, which setModelData stores as the
        // cell's value.
        for (const ScheduleType& t : ScheduleTypeData())
            box->addItem(text(t.ScheduleTypeString), t.ScheduleTypeNumber);
        return box;
    }
    case ScheduleModel::Time:
        // Typed as a whole and read by parseTimeEntry: a time editor's sections would take
        // "07:30:00" digit by digit into whichever section the cursor is in.
        return new QLineEdit(parent);
    case ScheduleModel::LastSent: {
        auto* edit = new QLineEdit(parent);
        edit->setValidator(new DateTimeTextValidator(formatsOf(index), edit));
        edit->setPlaceholderText(QStringLiteral("never"));
        return edit;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void ScheduleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // Only the frequency editor is a combo box, so the cast alone identifies that column.
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // An empty frequency counts as "Everyday", and so the list starts there.
        const QVariant code = index.data(Qt::EditRole);
        // If the code is not in the list, findData gives -1 and the box shows no choice.
        const int at = box->findData(code.isValid() ? code : QVariant(kScheduleEveryday));
        box->setCurrentIndex(at);
        return;
    }
    if (index.column() == ScheduleModel::Time) {
        // As the cell shows it, in the regional long time format.
        static_cast<QLineEdit*>(editor)->setText(index.data(Qt::DisplayRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ScheduleDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, box->currentData(), Qt::EditRole);
        return;
    }
    // Every other editor is a line edit. An empty cell is allowed: no address yet, no time
    // (midnight), never sent.
    const auto* edit = static_cast<QLineEdit*>(editor);
    const QString typed = edit->text();
    const bool empty = typed.trimmed().isEmpty();
    const Formats& formats = formatsOf(index);
    const QString cell = kCell.arg(model->headerData(index.column(), Qt::Horizontal).toString())
                             .arg(index.row() + 1);
    if (index.column() == ScheduleModel::Time) {
        // An empty text with no parse result passes and stores a null QTime, which the model takes
        // as no time.
        const std::optional<double> time = parseTimeEntry(typed.toStdString(), formats);
        if (!empty && !time) {
            emit entryRefused(
                cell + kNotATime.arg(typed,
                                     QString::fromStdString(formatTime(kExampleTime, formats)),
                                     kExampleTimeWithoutSeconds));
            return;
        }
        // The parsed time is a fraction of a day. It is scaled by kMsPerDay and rounded to whole
        // milliseconds since midnight.
        model->setData(index, time ? QTime::fromMSecsSinceStartOfDay(
                                         static_cast<int>(std::lround(*time * kMsPerDay)))
                                   : QTime());
        return;
    }
    // Covers the address and last-sent columns. Their validators mark unfinished or unparsable
    // text as not acceptable, and an empty text skips the check.
    if (!empty && !edit->hasAcceptableInput()) {
        emit entryRefused(cell +
                          (index.column() == ScheduleModel::Email
                               ? kNotAnAddress.arg(typed)
                               : kNotADateTime.arg(typed, QString::fromStdString(formatDateTime(
                                                              kExampleDateTime, formats)))));
        return;
    }
    // An accepted text, or an empty one, is stored by the base delegate as the editor's text.
    QStyledItemDelegate::setModelData(editor, model, index);
}

} // namespace lw
