/*
 * Builds the "New Tank" dialog: an ID entry limited by the ID validator, a name entry preset and
 * cut to the stored field's width, and a combo box of communication types holding their codes as
 * item data. Each opening puts the focus in the ID with its text selected. OK fills an empty ID
 * with "1" before the dialog closes, and comTypeCode reads the chosen code back.
 */
#include "NewTankForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CodeTables.h"
#include "TankEntry.h"
#include "TankIdValidator.h"
#include "TankRecord.h"

namespace lw {
namespace {

const QString kCaption = QStringLiteral("New Tank");
const QString kInitialName = QStringLiteral("Tank 0");

// The view is converted by its length, so it need not end in a null character.
QString text(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

NewTankForm::NewTankForm(QWidget* parent)
    : QDialog(parent), tankId_(new QLineEdit(this)), tankName_(new QLineEdit(kInitialName, this)),
      comType_(new QComboBox(this)) {
    setWindowTitle(kCaption);
    // Removes the title bar's help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // Leaving the field empty gives "1" through the validator; OK does the same below.
    tankId_->setValidator(new TankIdValidator(tankId_));
    tankName_->setMaxLength(fieldInfo(TankField::TankName).width);
    // The dialog's own copy of the communication types; nothing chosen at first.
    for (const CodeText& entry : ComTypeData())
        comType_->addItem(text(entry.text), entry.code ? QVariant(*entry.code) : QVariant());
    // Index -1 leaves nothing chosen, so comTypeCode stays empty until the operator picks an
    // entry.
    comType_->setCurrentIndex(-1);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Tank ID"), tankId_);
    form->addRow(QStringLiteral("Tank Name"), tankName_);
    form->addRow(QStringLiteral("Communication"), comType_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The ampersands give the buttons their Alt-key mnemonics.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));
    // Accepted goes to the overriding accept, so the empty-ID rule runs; Cancel goes straight to
    // the base.
    connect(buttons, &QDialogButtonBox::accepted, this, &NewTankForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(260);
}

std::optional<int32_t> NewTankForm::comTypeCode() const {
    // Nothing chosen, and an entry without a code, both give an invalid value.
    const QVariant code = comType_->currentData();
    if (!code.isValid())
        return std::nullopt;
    return code.toInt();
}

void NewTankForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs after the base show, so the focus lands on a visible field.
    tankId_->setFocus();
    tankId_->selectAll();
}

void NewTankForm::accept() {
    // Filling the ID comes before the base accept, so whoever reads the field after the dialog
    // closes sees "1", not an empty text.
    TankIDPropertiesValidate();
    QDialog::accept();
}

void NewTankForm::TankIDPropertiesValidate() {
    if (tankId_->text().isEmpty())
        tankId_->setText(text(kEmptyTankId));
}

} // namespace lw
