/*
 * The operator's main window: it builds the trend-over-grid layout, the status bar and the
 * secondary windows, connects the link, the feed, the model and the menus, and then runs start-up.
 * Frames flow from MonitorLink::frameReady to LiveFeed::NewTankData, which writes fields into the
 * model. The rows a frame touches collect in framesRows_, and when the feed posts them the live
 * table is saved and those rows go to the local alarm engine. Many handlers branch on
 * link_->ComActive() == 1 (serial mode) versus service mode, among them mail passes, alarm
 * e-mails, the alarm board and the sweep used for staleness. Settings are read from the user and
 * machine profiles at start and written back on column toggles, window placement and e-mail setup,
 * and a ProfileError is told to the operator.
 */
#include "LevelwatchForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <utility>

#include "AboutBox.h"
#include "AlarmsWindow.h"
#include "CollectorAlarms.h"
#include "DetailForm.h"
#include "Dialogs.h"
#include "HistReport1.h"
#include "LiveDataModel.h"
#include "LiveDataReport.h"
#include "LiveFeed.h"
#include "LiveGrid.h"
#include "LiveGridDelegate.h"
#include "LocalAlarms.h"
#include "MainMenus.h"
#include "MonitorLink.h"
#include "MonitorMail.h"
#include "MonthlyReport1.h"
#include "NewTankForm.h"
#include "Paths.h"
#include "PollList.h"
#include "ProductTexts.h"
#include "PropertyPage1.h"
#include "ReportData.h"
#include "SMTPPage1.h"
#include "SelectCol.h"
#include "SerialPort.h"
#include "ServiceControl.h"
#include "ServiceUnit.h"
#include "TankEntry.h"
#include "TankTableFile.h"
#include "TrendPanel.h"
#include "WindowMail.h"

namespace lw {
namespace {

// Set on the port before the available ports are looked at; when there are none, the status
// message names this number.
constexpr int kDesignComPort = 2; // the port named when the machine has none
constexpr int kBasePointSize = 8;
// Each grid resize restarts the single-shot timer, so a burst of resizes less than 250 ms apart
// ends in one write of the placement.
constexpr int kPlacementDelayMs = 250;
// Taken off the screen's free area in defaultSize, because the frame's real size is only known
// once the window is shown.
constexpr QSize kFrameAllowance{16, 48};

const QString kSetupDone = QStringLiteral("COM port %1 setup done.");
const QString kLoadError = QStringLiteral("ERROR: LiveData.LoadFromTextFile");
const QString kSaveError = QStringLiteral("ERROR: LiveData.SaveToTextFile");
const QString kDamagedSuffix = QStringLiteral(".damaged");
const QString kManualMissing = QStringLiteral("The manual \"%1\" is not in the program folder %2.");
const QString kNoViewer = QStringLiteral("No program could be started to show %1.");
const QString kStaleTanks = QStringLiteral("%1 stale tank(s)");
const QString kNotLive =
    QStringLiteral("Not live: the link to the collector at %1:%2 was lost at %3.");
// An alarm's colours, so the loss is seen at a glance.
const QString kNotLiveStyle = QStringLiteral(
    "QLabel { color: white; background-color: #c00000; font-weight: bold; padding: 0 6px; }");
const QString kMailPending = QStringLiteral(
    "%1 e-mail(s) have not been sent yet and will not be if the program closes now. Close anyway?");

// Uses the view's explicit size, so the text need not end in a null character.
QString qText(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// programFile's text is turned into the file system's local 8-bit encoding with QFile::encodeName
// before it becomes a std::filesystem::path.
std::filesystem::path liveDataPath() {
    return QFile::encodeName(programFile(qText(kLiveDataFile))).toStdString();
}

} // namespace

// The members are built in header order: formats_ comes from env_, and model_ from formats_. The
// feed's editor check reads grid_ only when it is called, so grid_, which is assigned in the body,
// only needs to exist by then.
LevelwatchForm::LevelwatchForm(const MonitorEnvironment& environment, QWidget* parent)
    : QMainWindow(parent), env_(environment), formats_(env_.regionalFormats()),
      model_(std::make_unique<LiveDataModel>(formats_)),
      feed_(std::make_unique<LiveFeed>(model_->LiveData(), *env_.clock,
                                       QFile::encodeName(programFolder()).toStdString(), formats_,
                                       [this] { return grid_->editorOpen(); })),
      link_(std::make_unique<MonitorLink>(*env_.clock, formats_)) {
    setWindowTitle(QString::fromLatin1(kMainCaption));
    // The 8-point font is set before the child widgets are made, so they inherit it.
    QFont base = font();
    base.setPointSize(kBasePointSize);
    setFont(base);
    setMinimumSize(kMinimumSize);

    // Layout: the trend panel, its splitter and the grid; the status line below.
    menus_ = std::make_unique<MainMenus>(*this);
    splitter_ = new QSplitter(Qt::Vertical, this);
    trend_ = new TrendPanel(splitter_);
    grid_ = new LiveGrid(*model_, splitter_);
    // The trend is added first and so is index 0; the stretch factors below and the setSizes call
    // in showEvent rely on that order.
    splitter_->addWidget(trend_);
    splitter_->addWidget(grid_);
    // A taller window gives the chart a share of the room, the grid twice as much.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 2);
    // Neither the chart nor the grid can be dragged down to nothing.
    splitter_->setChildrenCollapsible(false);
    setCentralWidget(splitter_);
    // The keys go to the grid first, not to the date picker above it (where an arrow key would
    // change the trend's date).
    grid_->setFocus();
    status_ = new QLabel(this);
    statusBar()->addWidget(status_, 1);
    staleCount_ = new QLabel(this);
    // Shown only by refreshStale; staleCount() returns an empty text while the label is hidden.
    staleCount_->hide();
    statusBar()->addPermanentWidget(staleCount_);
    notLive_ = new QLabel(this);
    notLive_->setStyleSheet(kNotLiveStyle);
    // Shown only by linkStateChanged when a made connection is lost, and hidden again by setLive.
    notLive_->hide();
    statusBar()->addPermanentWidget(notLive_);
    statusBar()->setSizeGripEnabled(true);

    // The secondary windows, created once.
    detail_ = new DetailForm(this);
    about_ = new AboutBox(this);
    newTank_ = new NewTankForm(this);
    // The selection form must exist before the two reports, which keep a reference to it.
    selectCol_ = new SelectColForm(this);
    histReport_ = new HistReport(*env_.dialogs, *selectCol_, *env_.clock, this);
    monthlyReport_ = new MonthlyReport(*env_.dialogs, *selectCol_, *env_.clock, this);
    trend_->setFormats(formats_);

    // UpdateStatus restarts this timer, so the status line clears kStatusClearMs after the latest
    // text, not the first one.
    Timer3_.setInterval(kStatusClearMs);
    connect(&Timer3_, &QTimer::timeout, this, &LevelwatchForm::Timer3Timer);
    // A repeating timer: it fires every 5 s while an editor stays open, until SetupPollModbus gets
    // through and stops it.
    IDChangeDone_.setInterval(kIdChangeRetryMs);
    connect(&IDChangeDone_, &QTimer::timeout, this, &LevelwatchForm::IDChangeDoneTimer);
    EmailTimer_.setInterval(kEmailTimerMs);
    connect(&EmailTimer_, &QTimer::timeout, this, &LevelwatchForm::EmailTimerTimer);
    placementTimer_.setSingleShot(true);
    placementTimer_.setInterval(kPlacementDelayMs);
    connect(&placementTimer_, &QTimer::timeout, this, &LevelwatchForm::writePlacement);
    staleTimer_.setInterval(kStaleCheckMs);
    connect(&staleTimer_, &QTimer::timeout, this, &LevelwatchForm::refreshStale);

    link_->setLinkTimeouts(env_.linkTimeouts);
    connect(link_.get(), &MonitorLink::status, this, &LevelwatchForm::UpdateStatus);
    connect(link_.get(), &MonitorLink::detailLine, detail_, &DetailForm::addLine);
    connect(link_.get(), &MonitorLink::frameReady, feed_.get(), &LiveFeed::NewTankData);
    connect(link_.get(), &MonitorLink::linkEvent, this, &LevelwatchForm::linkEvent);
    connect(link_.get(), &MonitorLink::linkStateChanged, this, &LevelwatchForm::linkStateChanged);
    // The first block received after a reconnection makes the grid live again.
    connect(link_.get(), &MonitorLink::blockReceived, this, &LevelwatchForm::setLive);
    connect(model_.get(), &LiveDataModel::rowEdited, this, &LevelwatchForm::rowEdited);
    connect(feed_.get(), &LiveFeed::fieldWritten, model_.get(), &LiveDataModel::fieldWritten);
    // A frame writes several fields per row, so a row is appended only when it differs from the
    // last one. For example, writes to rows 3, 3, 3, 5 give {3, 5}, and 3, 5, 3 gives {3, 5, 3}.
    connect(feed_.get(), &LiveFeed::fieldWritten, this, [this](int row, TankField) {
        if (framesRows_.empty() || framesRows_.back() != row)
            framesRows_.push_back(row);
    });
    connect(feed_.get(), &LiveFeed::detailLine, detail_, &DetailForm::addLine);
    connect(feed_.get(), &LiveFeed::status, this, &LevelwatchForm::UpdateStatus);
    connect(feed_.get(), &LiveFeed::alarmChanged, this, &LevelwatchForm::alarmChanged);
    connect(feed_.get(), &LiveFeed::displayTypeChanged, this, &LevelwatchForm::SetupPollModbus);
    // One posted frame: the table is saved atomically, the touched rows go to the local alarm
    // engine, and the list is emptied for the next frame.
    connect(feed_.get(), &LiveFeed::rowsPosted, this, [this] {
        postLiveData(Durability::Atomic);
        localAlarms_->rowsUpdated(framesRows_);
        framesRows_.clear();
    });
    // Editing a poll key in the grid rebuilds the poll list at once.
    connect(&grid_->delegate(), &LiveGridDelegate::pollKeyEdited, this,
            &LevelwatchForm::SetupPollModbus);
    connect(grid_, &LiveGrid::focusedRowChanged, this, &LevelwatchForm::focusedRowChanged);
    // A resize of the grid also means the window moved or grew, so the placement write is
    // scheduled.
    connect(grid_, &LiveGrid::resized, this, [this] { placementTimer_.start(); });
    connect(trend_, &TrendPanel::loadFailed, this, &LevelwatchForm::chartLoadFailed);

    const MainMenus& m = *menus_;
    connect(m.Print, &QAction::triggered, this, &LevelwatchForm::PrintButtonClick);
    connect(m.PrintTrend, &QAction::triggered, this, &LevelwatchForm::PrintTrendClick);
    connect(m.Exit, &QAction::triggered, this, &QWidget::close);
    connect(m.DeleteTank, &QAction::triggered, this, &LevelwatchForm::DeleteTankClick);
    connect(m.InsertTank, &QAction::triggered, this, &LevelwatchForm::InsertTankClick);
    connect(m.HistReport, &QAction::triggered, this, &LevelwatchForm::HistReportClick);
    connect(m.MonthlyReport, &QAction::triggered, this, &LevelwatchForm::MonthlyReportClick);
    connect(m.Trend, &QAction::triggered, this, &LevelwatchForm::TrendClick);
    connect(m.Alarms, &QAction::triggered, this, &LevelwatchForm::AlarmsClick);
    // Each lambda captures its own index, so the handler knows which toggle fired, in menu order.
    for (int i = 0; i < kColumnToggleCount; ++i)
        connect(m.columnToggles[static_cast<size_t>(i)], &QAction::triggered, this,
                [this, i](bool shown) { columnToggleClick(i, shown); });
    connect(m.PortSetup, &QAction::triggered, this, &LevelwatchForm::PortSetupClick);
    connect(m.SMTPSetup, &QAction::triggered, this, &LevelwatchForm::SMTPSetupClick);
    connect(m.DetailMenu, &QAction::triggered, this, &LevelwatchForm::DetailMenuClick);
    connect(m.LaunchHelp, &QAction::triggered, this, &LevelwatchForm::dxBarButton3Click);
    connect(m.About, &QAction::triggered, this, &LevelwatchForm::AboutClick);

    // Start-up, in its order: settings, data source, mail settings, live table, flags, polling.
    readUserSettings();
    link_->start();
    {
        const Profile machine(SettingsScope::Machine);
        SMTP_ = readSmtpSettings(machine);
    }
    // True only in serial mode. WindowMail and the e-mail setup page share this check to decide
    // whether this program sends the mail.
    const auto ownsPort = [this] { return link_->ComActive() == 1; };
    // Each callback reads this window's state at call time. Because settings returns SMTP_ when
    // asked, changes saved in the e-mail setup apply without rebuilding the mail.
    ownMail_ = std::make_unique<WindowMail>(
        *env_.clock, formats_, model_->LiveData(),
        WindowMail::Window{
            .ownsPort = ownsPort,
            .settings = [this] { return SMTP_; },
            .status = [this](const QString& text) { UpdateStatus(text); },
            .detail = [this](const QString& text) { detail_->addLine(text); },
            .tellOperator =
                [this](const QString& text) { env_.dialogs->message(this, windowTitle(), text); },
        });
    // An injected mail replaces the window's own for sending. ownMail_ is still built because the
    // e-mail setup page uses its mailer and outbox, and closeEvent counts that outbox.
    mail_ = env_.mail ? env_.mail : ownMail_.get();
    propertyPage_ = new PropertyPage1(
        *link_, *env_.dialogs, *env_.clock, formats_,
        std::make_unique<SystemctlServiceControl>(QString::fromLatin1(kServiceName)), this);
    connect(link_.get(), &MonitorLink::serviceStatusChanged, propertyPage_,
            &PropertyPage1::addServiceEvent);
    smtpPage_ =
        new SMTPPage1(ownMail_->mailer(), ownMail_->outbox(),
                      {*env_.clock, *env_.dialogs, model_->LiveData(), ownsPort}, formats_, this);
    // The table must be loaded before LocalAlarms is given it. chooseAlarmBoard needs both alarm
    // objects and the Alarms window.
    loadLiveData();
    localAlarms_ = std::make_unique<LocalAlarms>(*env_.clock, formats_, model_->LiveData(),
                                                 QFile::encodeName(programFolder()).toStdString(),
                                                 operatorAccount());
    collectorAlarms_ = std::make_unique<CollectorAlarms>();
    alarmsWindow_ = new AlarmsWindow(*env_.dialogs, *env_.clock, formats_, this);
    chooseAlarmBoard();
    // The flags come before the default size, because defaultSize measures only the shown columns
    // and adds the chart only when it is shown.
    applyDisplayFlags();
    if (!placementStored_)
        resize(defaultSize());
    // The poll list is rebuilt only after the table and the flags are in place; it also sets the
    // staleness limit.
    trend_->LoadChart();
    SetupPollModbus();
    // The timers start last, so none fires on a half-built window.
    Timer3_.start();
    EmailTimer_.start();
    staleTimer_.start();
}

// After this body, the unique_ptr members (the alarm boards among them) are destroyed before
// QWidget deletes the child windows. Detaching the board keeps the Alarms window from holding a
// destroyed board.
LevelwatchForm::~LevelwatchForm() {
    // The link, the port and the mail go before the windows they report to.
    link_.reset();
    ownMail_.reset();
    alarmsWindow_->setBoard(nullptr);
}

void LevelwatchForm::readUserSettings() {
    const Profile user(SettingsScope::User);
    // The port map comes from the machine profile, while the rest of the line comes from the user
    // profile.
    SerialPort& port = link_->GetApdComPort1();
    port.setPortMap(readComPortMap(Profile(SettingsScope::Machine)));
    port.setPortNumber(kDesignComPort);
    SerialPort::LineSettings line = port.lineSettings();
    QString parityText;
    const std::vector<int> available = port.availablePorts();
    // With no port available, the baud and the parity are not read: the line keeps the port's
    // current baud and parity is parsed from an empty text. Data bits and stop bits are read
    // either way.
    if (available.empty()) {
        UpdateStatus(QString::fromLatin1(kCouldNotOpenComPort).arg(port.portNumber()));
    } else {
        const int first = available.front();
        const int stored = readInteger(user, Setting::ComNumber, first);
        // A stored port is used only if it is available, otherwise the first available one. For
        // example, with ports {3, 4} available and 7 stored, the port is 3.
        port.setPortNumber(port.isAvailable(stored) ? stored : first);
        line.baud = readInteger(user, Setting::Baud);
        parityText = readString(user, Setting::Parity);
        UpdateStatus(kSetupDone.arg(port.portNumber()));
    }
    line.parity = parityFromText(parityText);
    line.dataBits = readInteger(user, Setting::DataBits);
    line.stopBits = readInteger(user, Setting::StopBits);
    // If the line settings are refused, the status line reports it, but start-up carries on.
    if (!port.setLineSettings(line))
        UpdateStatus(QString::fromLatin1(kCouldNotOpenComPort).arg(port.portNumber()));
    link_->setComActive(readInteger(user, Setting::ComActive));
    link_->setPolling(readPollingSettings(user, SettingsScope::User));
    staleAfterSetting_ = readInteger(user, Setting::StaleAfter);
    link_->setTcp(readString(user, Setting::TcpAddress), readInteger(user, Setting::TcpPort));

    // Whether width and height were really stored is noted before resize, so the constructor can
    // replace read defaults with defaultSize.
    move(readInteger(user, Setting::Left), readInteger(user, Setting::Top));
    placementStored_ = isStored(user, Setting::Width) && isStored(user, Setting::Height);
    resize(readInteger(user, Setting::Width), readInteger(user, Setting::Height));
    trendHeight_ = readInteger(user, Setting::TrendHeight);
    flags_ = DisplayFlags::read(user);
}

void LevelwatchForm::loadLiveData() {
    const std::filesystem::path file = liveDataPath();
    // If there is no file, the table starts empty without any message.
    if (QFileInfo::exists(programFile(qText(kLiveDataFile)))) {
        try {
            model_->load(file);
        } catch (const std::exception& e) {
            // The rows before the fault stay and the next save keeps only them: the file as it
            // was is kept beside it for the operator.
            const QString path = programFile(qText(kLiveDataFile));
            // The older copy is removed first, because QFile::copy does not overwrite an existing
            // file.
            QFile::remove(path + kDamagedSuffix);
            QFile::copy(path, path + kDamagedSuffix);
            const QString text =
                kLoadError + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
            detail_->addLine(text);
            UpdateStatus(text);
        }
    }
    // The first row gets the focus when there is one. The trend is then told about the focused row
    // either way, so it gets a tank or none.
    if (model_->rowCount() > 0)
        grid_->focusRow(0);
    focusedRowChanged(grid_->focusedRow());
}

void LevelwatchForm::applyDisplayFlags() {
    menus_->Trend->setChecked(flags_.ShowTrend);
    trend_->setVisible(flags_.ShowTrend);
    // Each toggle goes through setColumnShown, which keeps the flags, the menu check, the grid
    // column and any trend series in step.
    for (int i = 0; i < kColumnToggleCount; ++i)
        setColumnShown(i, flags_.shown[static_cast<size_t>(i)]);
}

void LevelwatchForm::setColumnShown(int toggle, bool shown) {
    const ColumnToggle& t = columnToggles()[static_cast<size_t>(toggle)];
    // The flag is set before anything is shown, so a later WriteShow writes what is on screen.
    flags_.shown[static_cast<size_t>(toggle)] = shown;
    menus_->columnToggles[static_cast<size_t>(toggle)]->setChecked(shown);
    grid_->setColumnShown(t.column, shown);
    // Only toggles with a trend series touch the chart.
    if (t.series)
        trend_->setSeriesShown(*t.series, shown);
}

// The change stays in force even when writing fails. WriteShow writes every column flag the menu
// can change, together with ShowTrend.
void LevelwatchForm::columnToggleClick(int toggle, bool shown) {
    setColumnShown(toggle, shown);
    try {
        Profile user(SettingsScope::User);
        flags_.WriteShow(user);
    } catch (const ProfileError&) {
        env_.dialogs->message(this, windowTitle(), qText(kUserSettingsWriteError));
    }
}

void LevelwatchForm::TrendClick(bool shown) {
    // Written with the column flags at the next toggle, not here.
    flags_.ShowTrend = shown;
    menus_->Trend->setChecked(shown);
    trend_->setVisible(shown);
    // The chart is loaded on showing, not while it is hidden.
    if (shown)
        trend_->LoadChart();
}

void LevelwatchForm::UpdateStatus(const QString& text) {
    status_->setText(text);
    // Restarting the timer gives each new text the full delay.
    Timer3_.start();
}

QString LevelwatchForm::statusLine() const {
    return status_->text();
}

void LevelwatchForm::Timer3Timer() {
    status_->clear();
}

QString LevelwatchForm::staleCount() const {
    return staleCount_->isHidden() ? QString() : staleCount_->text();
}

void LevelwatchForm::refreshStale() {
    // The model counts and repaints the stale rows. The label text is updated even while the label
    // stays hidden.
    const int stale = model_->refreshStale();
    staleCount_->setText(kStaleTanks.arg(stale));
    // While the grid is not live, the not-live text says it for every row.
    staleCount_->setVisible(stale > 0 && model_->isLive());
}

QString LevelwatchForm::notLiveText() const {
    return notLive_->isHidden() ? QString() : notLive_->text();
}

void LevelwatchForm::linkStateChanged(LinkState state) {
    // The previous state is needed to react only to a loss: a change from Connected to any other
    // state.
    const bool wasUp = linkUp_;
    linkUp_ = state == LinkState::Connected;
    // Serial mode stops the link: its frames come from the port.
    if (!wasUp || linkUp_ || link_->ComActive() == 1)
        return;
    // Address, port and the time of the loss, in the current formats. The same text goes to the
    // model, which draws every row stale with it.
    const QString text =
        kNotLive.arg(link_->TCPAddress(), QString::number(link_->TCPPort()),
                     QString::fromStdString(formatDateTime(env_.clock->now(), formats_)));
    notLive_->setText(text);
    notLive_->show();
    model_->setNotLive(text);
    refreshStale();
}

void LevelwatchForm::setLive() {
    // This runs on every received block, so it does nothing once the grid is live.
    if (model_->isLive())
        return;
    notLive_->hide();
    model_->setLive();
    refreshStale();
}

void LevelwatchForm::applyStaleness() {
    // The sweep is how long one pass over all polled units takes; it scales with their count.
    const int units = link_->PollTanks().count();
    double sweep = 0;
    if (link_->ComActive() == 1) {
        sweep = sweepMs(units, link_->pollIntervalMs(), link_->lineTiming());
    } else {
        // The service polls the same list at its own pace.
        const Profile machine(SettingsScope::Machine);
        const PollingSettings p = readPollingSettings(machine, SettingsScope::Machine);
        sweep = sweepMs(
            units, p.pollIntervalMs,
            lineTiming(readSerialSettings(machine, SettingsScope::Machine).line(), p.turnaroundMs));
    }
    // staleAfterSeconds combines the operator's StaleAfter with the sweep. The limit follows the
    // clock given in env_.
    model_->setStaleness(env_.clock, staleAfterSeconds(staleAfterSetting_, sweep));
    refreshStale();
}

void LevelwatchForm::linkEvent(const LinkEvent& event) {
    const QString text = QString::fromStdString(linkEventText(event));
    detail_->addLine(text);
    UpdateStatus(text);
    // The link event is mailed and sent to the local engine whatever the mode; those objects
    // decide what to do with it.
    mail_->SendLinkEmail(event);
    localAlarms_->linkEvent(event);
}

void LevelwatchForm::alarmChanged(const AlarmEmailArgs& args) {
    // In service mode the collector handles alarm e-mails, so this program sends none.
    if (link_->ComActive() == 1)
        mail_->SendAlarmEmail(args);
}

void LevelwatchForm::chooseAlarmBoard() {
    const bool serial = link_->ComActive() == 1;
    // Exactly one engine runs: the local one in serial mode, the collector's console otherwise.
    // The collector's server is set either way from the TCP address and the machine's WebPort.
    localAlarms_->setRunning(serial);
    {
        const Profile machine(SettingsScope::Machine);
        collectorAlarms_->setServer(link_->TCPAddress(), readInteger(machine, Setting::WebPort));
    }
    collectorAlarms_->setRunning(!serial);
    AlarmBoard* board = serial ? static_cast<AlarmBoard*>(localAlarms_.get())
                               : static_cast<AlarmBoard*>(collectorAlarms_.get());
    // Running state and server are updated even when the board stays; only the wiring is skipped.
    if (board == alarmBoard_)
        return;
    if (alarmBoard_)
        disconnect(alarmBoard_, nullptr, this, nullptr);
    alarmBoard_ = board;
    // The lambda reads alarmBoard_ when it fires, so it always refers to the current board.
    connect(board, &AlarmBoard::alarmsChanged, this,
            [this] { model_->setAlarms(alarmBoard_->activeAlarms()); });
    // The grid and the Alarms window get the new board's current alarms at once rather than at its
    // next change.
    model_->setAlarms(board->activeAlarms());
    alarmsWindow_->setBoard(board);
}

void LevelwatchForm::AlarmsClick() {
    alarmsWindow_->open();
}

void LevelwatchForm::SetupPollModbus() {
    // Polling stops first and stays stopped while an editor is open, until a retry gets through.
    link_->stopPolling();
    if (grid_->editorOpen()) {
        // The list follows the values finally posted: try again once the editor is closed.
        IDChangeDone_.start();
        return;
    }
    IDChangeDone_.stop();
    link_->SetupPollModbus(model_->LiveData().rows(), programFile(qText(kPollListFileName)));
    // The staleness limit depends on the number of polled units, so it follows every rebuild.
    applyStaleness();
}

void LevelwatchForm::EmailTimerTimer() {
    // In service mode the collector runs the mail schedule.
    if (link_->ComActive() == 1)
        mail_->EmailTimerTimer();
}

void LevelwatchForm::applyCommSetup(bool linkSettingsChanged) {
    // The communications window has already set mode, link and port; switchMode is told whether
    // the link settings changed.
    link_->switchMode(linkSettingsChanged);
    // In serial mode there is no collector link to wait for, so the grid is live at once.
    if (link_->ComActive() == 1)
        setLive();
    applyStaleness();
    chooseAlarmBoard();
}

void LevelwatchForm::InsertTankClick() {
    if (env_.dialogs->exec(*newTank_) != QDialog::Accepted)
        return;
    // The tank goes in at the focused row, pushing that row down. An empty grid, or a negative
    // focused row, gives position 0. For example, with row 4 focused the new tank becomes row 4.
    const int position = model_->rowCount() == 0 ? 0 : std::max(grid_->focusedRow(), 0);
    model_->insertTank(position, newTankRecord(newTank_->TankID().text().toStdString(),
                                               newTank_->TankName().text().toStdString(),
                                               newTank_->comTypeCode()));
    grid_->focusRow(position);
    // The table is saved before the poll list is rebuilt, and the duplicate warning comes last so
    // that it is the status text the operator sees.
    postLiveData(Durability::Flushed);
    SetupPollModbus();
    pointOutDuplicateId(position);
}

void LevelwatchForm::DeleteTankClick() {
    if (model_->rowCount() == 0)
        return;
    // The empty check above keeps the delete from running with no row to remove.
    model_->removeTank(grid_->focusedRow());
    postLiveData(Durability::Flushed);
    // The focus may have moved to another row, or to none, so the trend follows it.
    focusedRowChanged(grid_->focusedRow());
    SetupPollModbus();
}

void LevelwatchForm::PrintButtonClick() {
    // The report gets the columns shown in the grid, in liveColumns() order.
    std::vector<LiveColumn> columns;
    for (const LiveColumnInfo& c : liveColumns())
        if (grid_->columnShown(c.column))
            columns.push_back(c.column);
    const LiveDataReport report(
        *model_, std::move(columns),
        QString::fromStdString(liveDataReportTitle(trend_->date(), formats_)), env_.clock->now(),
        formats_);
    QPrinter printer(QPrinter::HighResolution);
    LiveDataReport::setUpPrinter(printer);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(report.title());
    // The lambda captures the local report by reference; the report lives until this function
    // returns.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&report](QPrinter* p) { report.print(p); });
    env_.dialogs->exec(preview);
}

void LevelwatchForm::dxBarButton3Click() {
    const QString manual = QString::fromLatin1(kManualFile);
    const QString path = programFile(manual);
    // A missing manual is reported with its name and the program folder; a manual that no program
    // could open is reported with its path.
    if (!QFileInfo::exists(path)) {
        env_.dialogs->message(this, windowTitle(), kManualMissing.arg(manual, programFolder()));
        return;
    }
    if (!env_.dialogs->openFile(path))
        env_.dialogs->message(this, windowTitle(), kNoViewer.arg(path));
}

void LevelwatchForm::AboutClick() {
    env_.dialogs->exec(*about_);
}

void LevelwatchForm::DetailMenuClick() {
    detail_->show();
    detail_->raise();
}

void LevelwatchForm::HistReportClick() {
    openReport(*histReport_);
}

void LevelwatchForm::MonthlyReportClick() {
    openReport(*monthlyReport_);
}

void LevelwatchForm::openReport(ReportWindow& report) {
    // The trend's date, the grid's tanks by their labels, and the focused tank as its history
    // files name it; no tank is preselected when the grid is empty or the focused ID is no
    // whole number.
    std::vector<TankChoice> tanks;
    // Each tank is passed with its ID (empty when none) and its label.
    for (const TankRecord& row : model_->LiveData().rows())
        tanks.push_back(
            {QString::fromStdString(row.ID.value_or("")), QString::fromStdString(tankLabel(row))});
    QString tank;
    const int focused = grid_->focusedRow();
    if (focused >= 0 && focused < model_->rowCount())
        if (const auto text = historyTankText(model_->LiveData()[focused].ID.value_or("")))
            tank = QString::fromStdString(*text);
    report.setFormats(formats_);
    report.open(trend_->date(), tanks, tank);
}

void LevelwatchForm::PrintTrendClick() {
    trend_->PrintTrend(*env_.dialogs, this);
}

void LevelwatchForm::chartLoadFailed(const QString& error, bool again) {
    // Tried every second until it loads: the status line each time, the Detail window once.
    UpdateStatus(error);
    if (!again)
        detail_->addLine(error);
}

void LevelwatchForm::PortSetupClick() {
    // The setup window opens at a fixed offset from this window's top-left corner.
    propertyPage_->move(pos() + kSetupWindowOffset);
    if (env_.dialogs->exec(*propertyPage_) == QDialog::Accepted)
        applyCommSetup(propertyPage_->TCPChange());
}

void LevelwatchForm::SMTPSetupClick() {
    smtpPage_->move(pos() + kSetupWindowOffset);
    // The page starts from the settings in force. Cancel leaves SMTP_ and the stored settings
    // unchanged.
    smtpPage_->SMTPPage1Init(SMTP_);
    if (env_.dialogs->exec(*smtpPage_) != QDialog::Accepted) {
        UpdateStatus(QString::fromLatin1(kEmailNotChanged));
        return;
    }
    SMTP_ = smtpPage_->settings();
    SaveSMTP();
    UpdateStatus(QString::fromLatin1(kEmailUpdated));
}

void LevelwatchForm::SaveSMTP() {
    try {
        Profile machine(SettingsScope::Machine);
        writeSmtpSettings(machine, SMTP_);
    } catch (const ProfileError&) {
        // The settings stay in force for this run.
        env_.dialogs->message(this, windowTitle(), qText(kMachineSettingsWriteError));
    }
}

void LevelwatchForm::postLiveData(Durability durability) {
    try {
        // Feed posts save with Durability::Atomic, and operator edits, insertions and deletions
        // with Flushed. A failed save only reaches the Detail window, and the table in memory
        // stays.
        model_->save(liveDataPath(), durability);
    } catch (const std::exception&) {
        detail_->addLine(kSaveError);
    }
}

void LevelwatchForm::rowEdited(int row, TankField field) {
    // Every edit is saved at once, before any message.
    postLiveData(Durability::Flushed);
    if (field == TankField::ID)
        pointOutDuplicateId(row);
    // The trend shows the focused tank by ID and name, so it is refreshed when either changes on
    // that row.
    if (row == grid_->focusedRow() && (field == TankField::ID || field == TankField::TankName))
        focusedRowChanged(row);
}

void LevelwatchForm::pointOutDuplicateId(int row) {
    // Taken as it is: two rows may share an ID, but the operator should know which one gets
    // the readings.
    if (const auto text = duplicateIdText(model_->LiveData().rows(), row))
        UpdateStatus(QString::fromStdString(*text));
}

void LevelwatchForm::focusedRowChanged(int row) {
    // A row out of range, such as -1 on an empty grid, gives the trend no tank.
    trend_->setTank(row >= 0 && row < model_->rowCount() ? &model_->LiveData()[row] : nullptr);
}

void LevelwatchForm::writePlacement() {
    try {
        Profile user(SettingsScope::User);
        writeInteger(user, Setting::Top, y());
        writeInteger(user, Setting::Left, x());
        writeInteger(user, Setting::Height, height());
        writeInteger(user, Setting::Width, width());
        // The splitter's place, once the panel has been on screen.
        if (trend_->isVisible())
            writeInteger(user, Setting::TrendHeight, trend_->height());
    } catch (const ProfileError&) {
        env_.dialogs->message(this, windowTitle(), qText(kUserSettingsWriteError));
    }
}

void LevelwatchForm::closeEvent(QCloseEvent* event) {
    // Mail still on its way would go with the program: the operator decides.
    const size_t pending = ownMail_ ? ownMail_->outbox().pending() : 0;
    if (pending > 0 && !env_.dialogs->confirm(this, windowTitle(), kMailPending.arg(pending))) {
        event->ignore();
        return;
    }
    // The pending timer is stopped so that no second write follows the one below.
    placementTimer_.stop();
    writePlacement();
    event->accept();
}

void LevelwatchForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The splitter has its height only now; the grid keeps its least height if the window is
    // too small for the stored chart.
    if (!std::exchange(shown_, true))
        splitter_->setSizes(
            {trendHeight_, splitter_->height() - splitter_->handleWidth() - trendHeight_});
}

QSize LevelwatchForm::defaultSize() const {
    // The width is both frame edges, a vertical scroll bar and every shown column.
    int columns = 2 * grid_->frameWidth() +
                  grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_);
    for (int c = 0; c < model_->columnCount(); ++c)
        if (!grid_->isColumnHidden(c))
            columns += grid_->columnWidth(c);
    // The height is the menu bar, the status bar and the grid's least height, plus the rows beyond
    // LiveGrid::kMinimumRows up to kDefaultRows at the default row height.
    int height =
        menuBar()->sizeHint().height() + statusBar()->sizeHint().height() + grid_->minimumHeight() +
        (kDefaultRows - LiveGrid::kMinimumRows) * grid_->verticalHeader()->defaultSectionSize();
    if (flags_.ShowTrend)
        height += trendHeight_ + splitter_->handleWidth();
    // The window's frame is not known before it is shown: room for a title bar and borders.
    const QScreen* on = screen();
    // Without a screen, the size is bounded only by itself.
    const QSize free =
        on ? on->availableGeometry().size() - kFrameAllowance : QSize(columns, height);
    // The size is bounded by the free area and then raised to kMinimumSize. For example, a
    // 1280×800 free area less 16×48 gives 1264×752, so a width of 1400 becomes 1264.
    return QSize(columns, height).boundedTo(free).expandedTo(kMinimumSize);
}

void LevelwatchForm::changeEvent(QEvent* event) {
    // Only a locale change is handled here; every event is passed on to the base class.
    if (event->type() == QEvent::LocaleChange)
        regionalSettingsChanged();
    QMainWindow::changeEvent(event);
}

void LevelwatchForm::regionalSettingsChanged() {
    // The regional settings are read once more, at the first change; dates stay M/d/yyyy.
    if (regionalFormatsFixed_)
        return;
    regionalFormatsFixed_ = true;
    // Every holder of the formats gets the new copy. The grid refits its time column, whose text
    // width may have changed.
    formats_ = env_.regionalFormats();
    model_->setFormats(formats_);
    grid_->fitTimeColumn();
    link_->setFormats(formats_);
    trend_->setFormats(formats_);
    propertyPage_->setFormats(formats_);
    smtpPage_->setFormats(formats_);
    feed_->setFormats(formats_);
    alarmsWindow_->setFormats(formats_);
}

} // namespace lw
