/*
 * Builds the panel's header (bold tank label, date picker) over the chart and reloads the chart
 * for the chosen tank and day. A change of the date or the tank sets ChartUpdate_, and a
 * one-second timer calls LoadChart while it stays set. Only a load that succeeds and finds the
 * day's file clears it. A failed load is tried again after retryWait_, then reported through
 * failed, which tells the listener whether the same error was reported last time. PrintTrend
 * renders a separate copy of the chart into the print preview.
 */
#include "TrendPanel.h"

#include <QChart>
#include <QDateEdit>
#include <QFile>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QThread>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "HistoryFile.h"
#include "HistoryFolder.h"
#include "LiveGridRules.h"
#include "LocaleFormats.h"
#include "Paths.h"
#include "ProductTexts.h"
#include "SystemClock.h"
#include "TrendChart.h"

namespace lw {
namespace {

const QString kInitialLabel = QStringLiteral("Tank Name");
const QString kDateFormat = QStringLiteral("M/d/yyyy");
const QString kNotAnId =
    QStringLiteral("The trend cannot be loaded: tank ID '%1' is no whole number.");
const QString kPrintName = QStringLiteral("Trend");
constexpr double kPrintMarginPercent = 5;
constexpr int kPrintWidth = 1000; // the chart's width on paper, in its own pixels

} // namespace

// retryWait_ by default sleeps kRetryMs on the thread that calls LoadChart, blocking it for that
// time; setRetryWait can replace it.
TrendPanel::TrendPanel(QWidget* parent)
    : QWidget(parent), tank_(new QLabel(kInitialLabel, this)), date_(new QDateEdit(this)),
      chart_(new TrendChart(this)), retryWait_([] { QThread::msleep(kRetryMs); }) {
    QFont bold = tank_->font();
    bold.setBold(true);
    tank_->setFont(bold);
    tank_->setAlignment(Qt::AlignCenter);
    date_->setDisplayFormat(kDateFormat);
    date_->setCalendarPopup(true);
    // Set before the dateChanged connection below, so building the panel starts no load and emits
    // no signal.
    date_->setDate(QDate::currentDate());
    // The flag is set before loading so that a load that is skipped or fails stays pending for the
    // timer; dateChanged goes out after the chart is reloaded.
    connect(date_, &QDateEdit::dateChanged, this, [this] {
        ChartUpdate_ = true;
        LoadChart();
        emit dateChanged();
    });

    auto* header = new QHBoxLayout;
    header->setContentsMargins(6, 2, 6, 2);
    header->addWidget(tank_, 1);
    header->addWidget(new QLabel(QStringLiteral("Date"), this));
    header->addWidget(date_);

    chart_->setMinimumHeight(60);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(chart_, 1);
    resize(width(), kHeight);

    CheckChartUpdateTimer_.setInterval(kChartUpdateMs);
    // The timer runs all the time but reads files only while a reload is pending.
    connect(&CheckChartUpdateTimer_, &QTimer::timeout, this, [this] {
        if (ChartUpdate_)
            LoadChart();
    });
    CheckChartUpdateTimer_.start();
}

void TrendPanel::setTank(const TankRecord* row) {
    // Set for a null row too, so the next load replaces the old tank's chart with an empty one.
    ChartUpdate_ = true;
    if (!row) {
        tankId_.reset();
        tank_->setText(kInitialLabel);
        return;
    }
    tankId_ = row->ID;
    tank_->setText(QString::fromStdString(lw::tankLabel(*row)));
}

QString TrendPanel::tankLabel() const {
    return tank_->text();
}

double TrendPanel::date() const {
    return toDateTime(QDateTime(date_->date(), QTime(0, 0)));
}

void TrendPanel::setDate(double date) {
    date_->setDate(fromDateTime(date).date());
}

void TrendPanel::setFormats(const Formats& formats) {
    formats_ = formats;
}

void TrendPanel::setSeriesShown(TrendSeries series, bool shown) {
    chart_->setSeriesShown(series, shown);
}

bool TrendPanel::seriesShown(TrendSeries series) const {
    return chart_->seriesShown(series);
}

void TrendPanel::LoadChart() {
    // Returning here leaves ChartUpdate_ as it was, so a pending reload runs at the first timer
    // tick after the panel is shown.
    if (isHidden())
        return;
    if (!tankId_ || tankId_->empty()) {
        showRows({});
        return;
    }
    // An empty result means the ID is not a whole number, as kNotAnId reports.
    const std::optional<std::string> tank = historyTankText(*tankId_);
    if (!tank) {
        showRows({});
        failed(kNotAnId.arg(QString::fromStdString(*tankId_)));
        return;
    }
    // Built afresh on every load, so formats given by setFormats take effect at the next reload.
    const HistoryFolder history(QFile::encodeName(programFolder()).toStdString(), formats_,
                                historyMonthAliases(formats_));
    DayLoad day = history.day(*tank, date());
    if (!day.error.empty()) {
        // The writer may hold the file at this moment: once more, a little later.
        retryWait_();
        day = history.day(*tank, date());
    }
    // The rows of the second attempt are drawn even when it failed, before the error is reported.
    showRows(day.rows);
    if (!day.error.empty()) {
        failed(QString::fromStdString(day.error));
        return;
    }
    lastError_.clear();
    // A day without a file yet (found false) stays pending, so the chart fills once the writer
    // creates it.
    if (day.found)
        ChartUpdate_ = false;
}

void TrendPanel::failed(const QString& error) {
    // Compared before lastError_ is overwritten; a successful load clears lastError_, so an error
    // after a success counts as new.
    const bool again = error == lastError_;
    lastError_ = error;
    emit loadFailed(error, again);
}

void TrendPanel::showRows(const std::vector<HistRow>& rows) {
    chart_->setRows(rows, date());
}

void TrendPanel::PrintTrend(Dialogs& dialogs, QWidget* owner) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(kPrintName);
    printer.setCreator(QString::fromLatin1(kMainCaption));
    QPrintPreviewDialog preview(&printer, owner);
    preview.setWindowTitle(QStringLiteral("Print Trend"));
    // Escaped because the chart title is rendered as rich text, and the label or date may hold '<'
    // or '&'.
    const QString title = QStringLiteral("<b>%1</b><br>%2")
                              .arg(tankLabel().toHtmlEscaped(), date_->text().toHtmlEscaped());
    // Capturing by reference holds because the preview runs modally inside dialogs.exec below,
    // before the locals go out of scope.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* p) {
        // A copy in a scene of its own: the chart on the screen stays as it is.
        QGraphicsScene scene;
        // Released to the scene, which deletes the copy when it is destroyed at the end of this
        // handler.
        QChart* copy = chart_->copy(kPrintWidth).release();
        scene.addItem(copy);
        copy->setTitle(title);
        copy->setBackgroundVisible(false);
        copy->setDropShadowEnabled(false);
        const QRectF page = p->pageLayout().fullRectPixels(p->resolution());
        const QRectF paint = p->pageLayout().paintRectPixels(p->resolution());
        // The page less 5% on each side, e.g. a page of 11000 x 8500 px gives an area of 9900 x
        // 7650, and size becomes 1000 x 772.7, so the chart is laid out at screen-like scale and
        // then stretched to fill the area.
        const QRectF area = page.adjusted(
            page.width() * kPrintMarginPercent / 100, page.height() * kPrintMarginPercent / 100,
            -page.width() * kPrintMarginPercent / 100, -page.height() * kPrintMarginPercent / 100);
        const QSizeF size(kPrintWidth, kPrintWidth * area.height() / area.width());
        copy->resize(size);
        // Applies the new size now, since no event loop runs to lay the copy out before rendering.
        copy->layout()->activate();
        QPainter painter(p);
        painter.setRenderHint(QPainter::Antialiasing);
        // The painter's origin is the printable area's corner while area is measured from the
        // paper's edge, hence the shift by paint's top-left.
        scene.render(&painter, area.translated(-paint.topLeft()), QRectF(QPointF(0, 0), size));
    });
    dialogs.exec(preview);
}

} // namespace lw
