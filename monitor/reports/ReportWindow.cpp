/*
 * The shared report dialog: a date editor, an editable tank box, a row of buttons, a grid and a
 * no-readings page stacked together, and a red error line. open fills the controls with signals
 * blocked, reads the user's column flags and loads once. After that, every date change or tank
 * edit calls the subclass's Load, which ends in loaded() to choose the page. setModel links each
 * model reset to fitColumns, which sizes columns from the captions, the widest cell and the band
 * captions. Subclasses supply the model, Load, applyFlags and the texts used for printing.
 */
#include "ReportWindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "BandedHeader.h"
#include "CellWidth.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "LocaleFormats.h"
#include "Paths.h"
#include "ReportModel.h"
#include "ReportPrint.h"
#include "SystemClock.h"

namespace lw {
namespace {

const QString kDateFormat = QStringLiteral("M/d/yyyy");

QString qText(std::string_view s) {
    // A Latin-1 conversion, used here for the settings write-error message.
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

ReportWindow::ReportWindow(ReportKind kind, Dialogs& dialogs, SelectColForm& selectCol,
                           const Clock& clock, QWidget* parent)
    : QDialog(parent), kind_(kind), dialogs_(dialogs), selectCol_(selectCol), clock_(clock),
      date_(new QDateEdit(this)), tank_(new QComboBox(this)), buttons_(new QHBoxLayout),
      error_(new QLabel(this)), pages_(new QStackedWidget(this)), grid_(new QTableView(pages_)),
      noReadings_(new QLabel(pages_)), header_(new BandedHeader(grid_)) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    date_->setDisplayFormat(kDateFormat);
    date_->setCalendarPopup(true);
    tank_->setEditable(true);
    tank_->setInsertPolicy(QComboBox::NoInsert);
    tank_->setMinimumContentsLength(8);
    // Each date change and each edit of the tank text, down to a single keystroke, reloads the
    // report.
    connect(date_, &QDateEdit::dateChanged, this, [this] { Load(); });
    connect(tank_, &QComboBox::editTextChanged, this, [this] { Load(); });

    auto* print = new QPushButton(QStringLiteral("&Print"), this);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    auto* columns = new QPushButton(QStringLiteral("C&olumns"), this);
    connect(print, &QPushButton::clicked, this, &ReportWindow::PrintClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(columns, &QPushButton::clicked, this, &ReportWindow::ColumnsClick);
    for (QPushButton* b : {print, close})
        buttons_->addWidget(b);
    // Columns is added last so that addButton, which inserts at count - 1, places extra buttons
    // before it. With Print, Close, Columns, a Refresh button goes to index 2.
    buttons_->addWidget(columns);
    for (QPushButton* b : {print, close, columns})
        b->setAutoDefault(false);

    auto* top = new QWidget(this);
    auto* panel = new QHBoxLayout(top);
    panel->addWidget(new QLabel(QStringLiteral("Date"), top));
    panel->addWidget(date_);
    panel->addSpacing(12);
    panel->addWidget(new QLabel(QStringLiteral("Tank"), top));
    panel->addWidget(tank_);
    panel->addSpacing(12);
    panel->addLayout(buttons_);
    panel->addStretch(1);

    error_->setStyleSheet(QStringLiteral("color: #b00000;"));
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->hide();

    grid_->setHorizontalHeader(header_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setWordWrap(false);
    grid_->setSortingEnabled(false);
    grid_->verticalHeader()->hide();
    // Row height is the font height plus 6 pixels.
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    header_->setSectionsMovable(false);
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);

    noReadings_->setAlignment(Qt::AlignCenter);
    noReadings_->setWordWrap(true);
    noReadings_->setAutoFillBackground(true);
    noReadings_->setBackgroundRole(QPalette::Base);
    noReadings_->setForegroundRole(QPalette::PlaceholderText);
    QFont larger = noReadings_->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.25);
    noReadings_->setFont(larger);
    pages_->addWidget(grid_);
    // The grid is page 0, so it is shown until loaded() switches pages.
    pages_->addWidget(noReadings_);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(top);
    splitter->addWidget(pages_);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(splitter, 1);
    layout->addWidget(error_);
}

void ReportWindow::addButton(QPushButton* button) {
    button->setAutoDefault(false);
    // Relies on the constructor's buttons already being in place; the new button lands just before
    // Columns.
    buttons_->insertWidget(buttons_->count() - 1, button);
}

void ReportWindow::setModel(ReportTableModel& model, std::vector<int> designWidths) {
    grid_->setModel(&model);
    designWidths_ = std::move(designWidths);
    // Every setRows or setFormats resets the model, and each reset refits the columns.
    connect(&model, &QAbstractItemModel::modelReset, this, &ReportWindow::fitColumns);
    fitColumns();
}

void ReportWindow::fitColumns() {
    const ReportTableModel& m = model();
    // Advances for characters 0–127 let widestRow pick one row per column cheaply. Only that row's
    // text is then measured with cellWidthFor.
    CharAdvances advance{};
    const QFontMetrics metrics(grid_->font());
    for (size_t c = 0; c < advance.size(); ++c)
        advance[c] = metrics.horizontalAdvance(QChar(static_cast<char16_t>(c)));
    // Indexed by column, so designWidths_ holds one width per model column. Widths start from the
    // design widths and only grow.
    std::vector<int> widths(designWidths_);
    for (int c = 0; c < m.columnCount(); ++c) {
        // Hidden columns keep their design width and are not measured.
        if (grid_->isColumnHidden(c))
            continue;
        int& width = widths[static_cast<size_t>(c)];
        width = std::max(width, header_->captionWidth(c));
        if (const int row = m.widestRow(c, advance); row >= 0)
            width = std::max(width, cellWidthFor(*grid_, m.index(row, c).data().toString()));
    }
    // A band's caption over its shown columns: what they lack is shared among them.
    for (const HeaderBand& band : header_->bands()) {
        std::vector<int> shown;
        int spanned = 0;
        for (int c = band.firstColumn; c < band.firstColumn + band.columns; ++c)
            if (!grid_->isColumnHidden(c)) {
                shown.push_back(c);
                spanned += widths[static_cast<size_t>(c)];
            }
        // The shortfall is split with rounding up on the earlier columns, so the parts add up to
        // it exactly. For example, 7 over two columns gives 4 and 3, and 10 over three gives 4, 3
        // and 3. A band with no shown columns adds nothing, because the loop does not run.
        const int lacking = header_->captionWidth(band) - spanned;
        for (size_t i = 0; lacking > 0 && i < shown.size(); ++i)
            widths[static_cast<size_t>(shown[i])] +=
                (lacking + static_cast<int>(shown.size() - 1 - i)) / static_cast<int>(shown.size());
    }
    // Every column gets a width, hidden ones included.
    for (int c = 0; c < m.columnCount(); ++c)
        grid_->setColumnWidth(c, widths[static_cast<size_t>(c)]);
}

// A new folder object is built on each call from the current formats, so a setFormats takes effect
// on the next Load.
HistoryFolder ReportWindow::history() const {
    return HistoryFolder(QFile::encodeName(programFolder()).toStdString(), formats_,
                         historyMonthAliases(formats_));
}

int ReportWindow::open(double date, const std::vector<TankChoice>& tanks, const QString& tankText) {
    {
        // With signals blocked, clearing and filling the controls fires no Load. The blockers end
        // with this block, so the Load below is the only one.
        const QSignalBlocker dateBlocker(date_);
        const QSignalBlocker tankBlocker(tank_);
        date_->setDate(fromDateTime(date).date());
        tank_->clear();
        for (const TankChoice& tank : tanks)
            tank_->addItem(tank.label, tank.id);
        // The tank is matched by its id. If no item has that id, the given text is put in the edit
        // field as typed.
        tank_->setCurrentIndex(tank_->findData(tankText));
        if (tank_->currentIndex() < 0)
            tank_->setEditText(tankText);
    }
    const Profile user(SettingsScope::User);
    // When check reports a problem, the message is shown and flags_ keeps its earlier states.
    if (user.check())
        dialogs_.message(this, windowTitle(), QString::fromLatin1(kUserSettingsReadError));
    else
        flags_ = readReportFlags(user, kind_);
    Load();
    return dialogs_.exec(*this);
}

void ReportWindow::setFormats(const Formats& formats) {
    // Only stored; the grid and the folder see the new formats at the next Load.
    formats_ = formats;
}

void ReportWindow::ColumnsClick() {
    selectCol_.setFirstCaption(kind_ == ReportKind::History ? QStringLiteral("Date/Time")
                                                            : QStringLiteral("Date"));
    // The dialog starts from the current flags. Cancelling leaves the flags, the grid and the
    // settings untouched.
    selectCol_.setStates(flags_);
    if (dialogs_.exec(selectCol_) != QDialog::Accepted)
        return;
    flags_ = selectCol_.states();
    // The grid is updated before saving, so a failed write still leaves the new choice shown in
    // this window.
    applyFlags();
    fitColumns();
    try {
        Profile user(SettingsScope::User);
        writeReportFlags(user, kind_, flags_);
    } catch (const ProfileError&) {
        dialogs_.message(this, windowTitle(), qText(kUserSettingsWriteError));
    }
}

void ReportWindow::PrintClick() {
    const double now = clock_.now();
    // The history report's footer has one blank between date and time, the monthly two.
    const QString gap = kind_ == ReportKind::History ? QStringLiteral(" ") : QStringLiteral("  ");
    // Printed columns follow the grid's hidden state. Bands are printed only when printedBands
    // gives any.
    const ReportPrint report(model(), ReportPrint::shownColumns(*grid_, printedBands()),
                             printTitle(),
                             QString::fromStdString(formatDate(now, formats_)) + gap +
                                 QString::fromStdString(formatTime(now, formats_)),
                             {.bands = !printedBands().empty()});
    QPrinter printer(QPrinter::HighResolution);
    ReportPrint::setUpPrinter(printer, windowTitle());
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(report.title());
    // The lambda holds `report` by reference, which stays valid because the preview runs and
    // closes within this function.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&report](QPrinter* p) { report.print(p); });
    dialogs_.exec(preview);
}

QString ReportWindow::errorText() const {
    return error_->text();
}

double ReportWindow::date() const {
    // The chosen day at midnight.
    return toDateTime(QDateTime(date_->date(), QTime(0, 0)));
}

QString ReportWindow::tankText() const {
    // A label of the list names the tank it lists; anything else is taken as typed.
    const QString text = tank_->currentText();
    // An exact, case-sensitive match of a label gives that item's id. Any other text, such as a
    // typed id, is returned as it stands.
    const int listed = tank_->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    return listed >= 0 ? tank_->itemData(listed).toString() : text;
}

QString ReportWindow::noReadings() const {
    // Empty while the grid is the page shown.
    return pages_->currentWidget() == noReadings_ ? noReadings_->text() : QString();
}

void ReportWindow::loaded(const std::string& error) {
    error_->setText(QString::fromStdString(error));
    error_->setVisible(!error.empty());
    // The no-readings page appears only for zero rows with no error. With an error and no rows,
    // the empty grid stays up under the red error line.
    const bool none = model().rowCount() == 0 && error.empty();
    noReadings_->setText(none ? noReadingsText() : QString());
    pages_->setCurrentWidget(none ? static_cast<QWidget*>(noReadings_) : grid_);
}

} // namespace lw
