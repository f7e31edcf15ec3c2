#pragma once
// The operator's main window: the trend panel above the live grid, the status line, the menus,
// and the start-up sequence that reads the settings, opens the data source, loads the live table
// and builds the poll list. It wires the parts together; decoding, formats and files are the
// core's, the data source is MonitorLink's, what a frame does to the live table the feed's.

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>

#include "AlarmEmailArgs.h"
#include "AtomicFile.h"
#include "Clock.h"
#include "DisplayFlags.h"
#include "Formats.h"
#include "IndyRx.h"
#include "LinkHealth.h"
#include "Settings.h"

class QLabel;
class QPrinter;
class QSplitter;

namespace lw {

class AboutBox;
class AlarmBoard;
class AlarmsWindow;
class CollectorAlarms;
class LocalAlarms;
class DetailForm;
class Dialogs;
class HistReport;
class LiveDataModel;
class LiveFeed;
class LiveGrid;
class MonitorLink;
class MonitorMail;
class MonthlyReport;
class NewTankForm;
class ReportWindow;
class SelectColForm;
class PropertyPage1;
class SMTPPage1;
class TrendPanel;
class WindowMail;
struct MainMenus;

// What the window is given rather than takes from the process, so tests can replace it.
struct MonitorEnvironment {
    const Clock* clock = nullptr;
    Dialogs* dialogs = nullptr;
    // Where alarm reports and schedule passes go; none: the window's own mail, which keeps the
    // schedule that the e-mail setup edits either way.
    MonitorMail* mail = nullptr;
    // The regional formats: read at start and once more at the first change of the regional
    // settings while the program runs.
    std::function<Formats()> regionalFormats;
    IndyRxTimeouts linkTimeouts;
};

inline constexpr char kEmailNotChanged[] = "Email settings not changed.";
inline constexpr char kEmailUpdated[] = "Updated Email settings.";

class LevelwatchForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kStatusClearMs = 10000;
    static constexpr int kIdChangeRetryMs = 5000;
    static constexpr int kEmailTimerMs = 60000;
    static constexpr int kStaleCheckMs = 1000;
    static constexpr QSize kMinimumSize{250, 150};
    // Rows of the grid a window without a stored placement opens with, below the trend.
    static constexpr int kDefaultRows = 12;
    // Where the setup windows open, from the main window's top-left corner.
    static constexpr QPoint kSetupWindowOffset{214, 110};

    // Runs the start-up sequence.
    explicit LevelwatchForm(const MonitorEnvironment& environment, QWidget* parent = nullptr);
    ~LevelwatchForm() override;

    LiveDataModel& model() const { return *model_; }
    // Where the data source's frames go.
    LiveFeed& feed() const { return *feed_; }
    LiveGrid& grid() const { return *grid_; }
    TrendPanel& trend() const { return *trend_; }
    DetailForm& detail() const { return *detail_; }
    MonitorLink& link() const { return *link_; }
    NewTankForm& newTankForm() const { return *newTank_; }
    HistReport& histReport() const { return *histReport_; }
    MonthlyReport& monthlyReport() const { return *monthlyReport_; }
    SelectColForm& selectCol() const { return *selectCol_; }
    PropertyPage1& propertyPage() const { return *propertyPage_; }
    SMTPPage1& smtpPage() const { return *smtpPage_; }
    const MainMenus& menus() const { return *menus_; }
    // The alarms: the program's own engine (serial mode), the collector's (service mode), the
    // one the Alarms window and the grid show now, and the window.
    LocalAlarms& localAlarms() const { return *localAlarms_; }
    CollectorAlarms& collectorAlarms() const { return *collectorAlarms_; }
    AlarmBoard& alarmBoard() const { return *alarmBoard_; }
    AlarmsWindow& alarmsWindow() const { return *alarmsWindow_; }
    const DisplayFlags& displayFlags() const { return flags_; }
    const Formats& formats() const { return formats_; }
    // The mail settings as read at start-up; the e-mail setup window keeps them.
    SmtpSettings& SMTP() { return SMTP_; }
    MonitorMail& mail() const { return *mail_; }
    // The window's own mail, with the schedule the setup window edits.
    WindowMail& windowMail() const { return *ownMail_; }

    // The status line: a text stays for 10 seconds unless a newer one replaces it.
    void UpdateStatus(const QString& text);
    QString statusLine() const;
    // The count of stale rows beside the status line; empty while none is.
    QString staleCount() const;
    // Rows drawn stale as the clock moves on: repainted, and counted on the status bar.
    void refreshStale();
    // While the link to the collector is lost, the status bar says so in an alarm colour (and
    // every row is drawn stale); empty while the grid is live.
    QString notLiveText() const;
    const QLabel& notLiveLabel() const { return *notLive_; }
    const QTimer& Timer3() const { return Timer3_; }
    void Timer3Timer();

    // Rebuilds the poll list from the grid, or, while an editor is open, retries every 5 seconds.
    void SetupPollModbus();
    const QTimer& IDChangeDone() const { return IDChangeDone_; }
    void IDChangeDoneTimer() { SetupPollModbus(); }
    // The once-a-minute mail pass (serial mode only).
    void EmailTimerTimer();

    // After the communications window closed with OK (it has set the mode, the link and the
    // port on link()): the data source follows.
    void applyCommSetup(bool linkSettingsChanged);

    // Menu handlers.
    void InsertTankClick();
    void DeleteTankClick();
    void PrintButtonClick();
    void dxBarButton3Click(); // F1: the manual
    void AboutClick();
    void DetailMenuClick();
    void TrendClick(bool shown);
    // A column toggle of the View menu (by its position in menu order) was pressed.
    void columnToggleClick(int toggle, bool shown);
    void HistReportClick();
    void MonthlyReportClick();
    void PrintTrendClick();
    void AlarmsClick();
    // The setup windows: "Comm Setup" (then applyCommSetup after OK) and "Email Setup".
    void PortSetupClick();
    void SMTPSetupClick();
    // The mail settings to the machine-wide store; a refusal is told to the operator.
    void SaveSMTP();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void readUserSettings();
    void loadLiveData();
    void applyDisplayFlags();
    void setColumnShown(int toggle, bool shown);
    void postLiveData(Durability durability);
    void rowEdited(int row, TankField field);
    void pointOutDuplicateId(int row);
    void focusedRowChanged(int row);
    void writePlacement();
    // Without a stored placement: wide enough for the shown columns and tall enough for the
    // trend and kDefaultRows rows, within the screen's free area.
    QSize defaultSize() const;
    void regionalSettingsChanged();
    void openReport(ReportWindow& report);
    void chartLoadFailed(const QString& error, bool again);
    // The stale limit for the poll list and the mode in use.
    void applyStaleness();
    // Serial mode: a polled unit lost or answering again, on the status line, in the Detail
    // window and by mail.
    void linkEvent(const LinkEvent& event);
    // Service mode: the grid is not live from the moment a connection that was made is lost,
    // and live again with the first block after reconnecting (or in serial mode).
    void linkStateChanged(LinkState state);
    void setLive();
    // A tank's alarms changed in a frame of the serial line.
    void alarmChanged(const AlarmEmailArgs& args);
    // The alarms of the mode in use: the engine runs here in serial mode, the collector's
    // console is asked in service mode.
    void chooseAlarmBoard();

    MonitorEnvironment env_;
    Formats formats_;
    bool regionalFormatsFixed_ = false;
    int staleAfterSetting_ = -1; // [Properities] StaleAfter; negative: three sweeps
    bool placementStored_ = false;
    int trendHeight_ = 0; // [Properities] TrendHeight, set on the splitter at the first show
    bool shown_ = false;
    DisplayFlags flags_;
    SmtpSettings SMTP_;

    std::unique_ptr<LiveDataModel> model_;
    std::unique_ptr<LiveFeed> feed_;
    std::unique_ptr<WindowMail> ownMail_;
    MonitorMail* mail_ = nullptr;
    std::unique_ptr<MonitorLink> link_;
    std::unique_ptr<MainMenus> menus_;
    std::unique_ptr<LocalAlarms> localAlarms_;
    std::unique_ptr<CollectorAlarms> collectorAlarms_;
    AlarmBoard* alarmBoard_ = nullptr;
    std::vector<int> framesRows_; // rows the frame being decoded wrote, for the alarm engine
    QSplitter* splitter_;
    TrendPanel* trend_;
    LiveGrid* grid_;
    QLabel* status_;
    QLabel* staleCount_;
    QLabel* notLive_;
    bool linkUp_ = false; // the link to the collector is connected
    DetailForm* detail_;
    AboutBox* about_;
    NewTankForm* newTank_;
    SelectColForm* selectCol_;
    HistReport* histReport_;
    MonthlyReport* monthlyReport_;
    PropertyPage1* propertyPage_;
    SMTPPage1* smtpPage_;
    AlarmsWindow* alarmsWindow_;

    QTimer Timer3_;
    QTimer IDChangeDone_;
    QTimer EmailTimer_;
    QTimer placementTimer_; // one write of the placement per burst of resizes
    QTimer staleTimer_;
};

} // namespace lw
