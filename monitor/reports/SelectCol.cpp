/*
 * Builds the "Select Columns" dialog: one check box per report flag in a two-column grid, with
 * Cancel and Apply buttons. Box i stands for flag i throughout, so setStates and states carry the
 * array onto and off the boxes index by index, and setFirstCaption only renames box 0.
 */
#include "SelectCol.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace lw {
namespace {

const QString kCaption = QStringLiteral("Select Columns");
// The first box is the date's, captioned by the calling report; then the quantities.
const QString kDateCaption = QStringLiteral("Date");

// Box 0 is the date; box n takes the caption of quantity n - 1, so box 3 reads kQuantities[2].
QString boxCaption(int box) {
    if (box == 0)
        return kDateCaption;
    const std::string_view caption = kQuantities[static_cast<size_t>(box - 1)].boxCaption;
    return QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
}

} // namespace

SelectColForm::SelectColForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kCaption);
    // A title bar without buttons: the dialog ends through Cancel or Apply.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* grid = new QGridLayout;
    // The boxes fill the first column top to bottom, then the second: with kRows = 5, box 7 goes
    // to row 2, column 1.
    constexpr int kRows = kReportFlagCount / 2;
    for (int i = 0; i < kReportFlagCount; ++i) {
        auto* box = new QCheckBox(boxCaption(i), this);
        boxes_[static_cast<size_t>(i)] = box;
        grid->addWidget(box, i % kRows, i / kRows);
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

void SelectColForm::setFirstCaption(const QString& caption) {
    boxes_[0]->setText(caption);
}

void SelectColForm::setStates(const ReportFlagStates& states) {
    for (size_t i = 0; i < boxes_.size(); ++i)
        boxes_[i]->setChecked(states[i]);
}

ReportFlagStates SelectColForm::states() const {
    ReportFlagStates s{};
    for (size_t i = 0; i < boxes_.size(); ++i)
        s[i] = boxes_[i]->isChecked();
    return s;
}

} // namespace lw
