// The historical and the monthly report windows, opened from the main window's menu on
// history files written by the history writer, and the headless export as a process.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

#include "BandedHeader.h"
#include "ChildProcess.h"
#include "DateTime.h"
#include "HistReport1.h"
#include "HistoryFile.h"
#include "LiveGrid.h"
#include "LocaleFormats.h"
#include "MainMenus.h"
#include "MonitorFixture.h"
#include "MonthlyReport1.h"
#include "SelectCol.h"
#include "TrendPanel.h"

using namespace lw;
using namespace lw::test;

namespace {

const Ini kNoService{{"TCPIPInfo", {{"Address", "127.0.0.1"}, {"Port", "1"}}}};

// Builds an encoded timestamp in 2026 with zero seconds and milliseconds. For example, at(12, 9,
// 8) is 9 December 2026 at 8:00, which the history report shows as "12/9/2026 8:00:00 AM".
double at(int month, int day, int hour = 0, int minute = 0) {
    return encodeDateTime({2026, month, day, hour, minute, 0, 0});
}

// Status and input 2 are 0, and the volume is always a hundred times the level, so expected
// volumes follow from the level: 10 gives 1000, 12.5 gives 1250 and 11 gives 1100.
TankRecord reading(double level, double temperature, double input1) {
    TankRecord r;
    r.Status = 0;
    r.Level = level;
    r.Volume = level * 100;
    r.Temperature = temperature;
    r.Input1 = input1;
    r.Input2 = 0;
    return r;
}

// The text of a PDF's pages.
QString pdfText(const QString& pdf) {
    // Runs pdftotext with -layout so that words printed on one row stay on one line, writing to
    // standard output ("-"). It waits at most 20 seconds, and a tool that fails or is missing
    // yields an empty string, which then fails every check for shown text.
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    text.waitForFinished(20000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

// Prints the preview's document to `pdf`.
int printTo(QDialog& d, const QString& pdf) {
    // The cast to a reference throws std::bad_cast for any other dialog, so this is only used as
    // the answer while a print preview is expected.
    auto& preview = dynamic_cast<QPrintPreviewDialog&>(d);
    // Giving the preview's own printer PDF output and a file name makes print() write that file
    // instead of printing on paper. Returning Accepted then closes the preview as though the
    // operator had printed.
    preview.printer()->setOutputFormat(QPrinter::PdfFormat);
    preview.printer()->setOutputFileName(pdf);
    preview.findChild<QPrintPreviewWidget*>()->print();
    return QDialog::Accepted;
}

// Collects, in model order, the column indices the view does not hide, so tests can compare the
// visible set as a vector such as {0, 1, 2, 3}.
std::vector<int> shownColumns(const QTableView& grid) {
    std::vector<int> shown;
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        if (!grid.isColumnHidden(c))
            shown.push_back(c);
    return shown;
}

class ReportWindowTest : public MonitorTest {
protected:
    // Every test starts with the same user settings and live data. Tank "007" is named North and
    // tank "12" has an empty name, so the tank box lists "007 - North" and "12". The first row is
    // the tank in focus when a report opens.
    void SetUp() override {
        MonitorTest::SetUp();
        writeUser(kNoService);
        writeLiveData({"007\tNorth\t0", "12\t\t0"});
    }
    // Appends one record to the tank's day file under the home folder, in US English formats,
    // which is where the reports read their rows.
    void write(uint32_t tank, double time, const TankRecord& r, bool isInterface = false) {
        ASSERT_TRUE(
            HistoryFile(fsPath(home()), Formats::enUS()).append(r, tank, isInterface, time));
    }
    // Opens the report from the menu; `inside` runs while it is shown, then it closes. The
    // dialogs it opens are answered by `inner`.
    void openReport(QAction* entry, ReportWindow& report, const std::function<void()>& inside) {
        // Every modal dialog comes through this answer. The report itself runs `inside` and is
        // accepted, which closes it. Dialogs opened from within it, such as the column selector or
        // the print preview, go to `inner`, or are rejected when `inner` is empty.
        dialogs.answer = [&](QDialog& d) -> int {
            if (&d != &report)
                return inner ? inner(d) : QDialog::Rejected;
            inside();
            return QDialog::Accepted;
        };
        // trigger() shows the report modally and returns only after the answer has closed it.
        // Clearing the answer afterwards keeps later dialogs from calling a lambda whose captured
        // references are gone. `inner` is not cleared here and stays set across calls.
        entry->trigger();
        dialogs.answer = nullptr;
    }
    // Answers the column dialog with only `box` checked.
    void chooseOnly(int box) {
        // Value-initialized flags are all false, so only the flag at index `box` is turned on. Any
        // dialog other than the column selector is rejected unchanged.
        inner = [box](QDialog& d) -> int {
            auto* select = dynamic_cast<SelectColForm*>(&d);
            if (!select)
                return QDialog::Rejected;
            ReportFlagStates states{};
            states[static_cast<size_t>(box)] = true;
            select->setStates(states);
            return QDialog::Accepted;
        };
    }

    // Answers the dialogs a report opens while it is shown; it is read through openReport's
    // answer.
    std::function<int(QDialog&)> inner;
};

TEST_F(ReportWindowTest, TheHistoryReportOpensOnTheFocusedTanksDayAndKeepsItsColumnChoice) {
    write(7, at(12, 9, 8), reading(10, 5, 3));
    write(7, at(12, 9, 9), reading(12.5, 6, 7));
    LevelwatchForm& w = start();
    // The trend's date sets the day the report opens on.
    w.trend().setDate(at(12, 9));
    HistReport& report = w.histReport();
    openReport(w.menus().HistReport, report, [&] {
        EXPECT_EQ(report.windowTitle(), "History Report");
        EXPECT_EQ(report.TankBox().count(), 2);
        EXPECT_EQ(report.TankBox().itemText(0), "007 - North");
        EXPECT_EQ(report.TankBox().itemText(1), "12");
        EXPECT_EQ(report.tankText(), "7"); // the focused 007 as its files name it
        EXPECT_EQ(report.DateEdit().date(), QDate(2026, 12, 9));
        // The readings at 8:00 and 9:00 make two rows in time order, so row 1, column 1 holds the
        // 9:00 level.
        ASSERT_EQ(report.HistData().rowCount(), 2);
        EXPECT_EQ(report.HistData().index(1, 1).data().toString(), "12.5");
        EXPECT_EQ(report.HistData().index(0, 0).data().toString(), "12/9/2026 8:00:00 AM");
        // By default only date, level, volume and temperature are shown. Column 5 still exists
        // with its caption while it is hidden.
        EXPECT_EQ(shownColumns(report.grid()), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(report.HistData().headerData(5, Qt::Horizontal).toString(), "Vol Below");

        // Choosing 007 from the list looks for the file named 007: there is none.
        report.TankBox().setCurrentIndex(0);
        EXPECT_EQ(report.tankText(), "007");
        EXPECT_EQ(report.HistData().rowCount(), 0);
        report.TankBox().setEditText("1"); // typing: a partial ID shows nothing yet
        EXPECT_EQ(report.HistData().rowCount(), 0);
        report.TankBox().setEditText("7");
        EXPECT_EQ(report.HistData().rowCount(), 2);
        // A day with no file gives no rows and no error text: a missing day is not treated as a
        // read failure.
        report.DateEdit().setDate(QDate(2026, 12, 10));
        EXPECT_EQ(report.HistData().rowCount(), 0);
        EXPECT_EQ(report.errorText(), "");

        chooseOnly(1); // Level
        report.ColumnsClick();
        // In the history report the selector's first box is labelled "Date/Time".
        EXPECT_EQ(w.selectCol().box(0).text(), "Date/Time");
        EXPECT_EQ(shownColumns(report.grid()), (std::vector<int>{1}));
    });
    // Closing the report saved one flag per column in the user settings: level on and all the
    // others off.
    const QString ini = userIni();
    EXPECT_TRUE(ini.contains("ShowHistLevel=1"));
    for (const char* hidden : {"ShowHistDate=0", "ShowHistVolume=0", "ShowHistTemp=0",
                               "ShowHistLevelAbove=0", "ShowHistInput2=0"})
        EXPECT_TRUE(ini.contains(hidden)) << hidden;

    // The next opening reads them again.
    window.reset();
    // The new form has to read the flags back from the settings file, since the earlier form was
    // destroyed.
    LevelwatchForm& again = start();
    openReport(again.menus().HistReport, again.histReport(),
               [&] { EXPECT_EQ(shownColumns(again.histReport().grid()), (std::vector<int>{1})); });
}

TEST_F(ReportWindowTest, TheMonthlyReportShowsEachDaysTrueMinimaAndMaximaUnderItsBands) {
    // Three days with three readings each. The 10:00 reading (level 11, temperature -3) lies
    // between the other two, so only true minima and maxima match the expected cells.
    for (const int day : {1, 2, 15}) {
        write(7, at(12, day, 8), reading(10, -5, 3));
        write(7, at(12, day, 9), reading(12.5, -2, 7));
        write(7, at(12, day, 10), reading(11, -3, 5));
    }
    LevelwatchForm& w = start();
    w.trend().setDate(at(12, 20));
    MonthlyReport& report = w.monthlyReport();
    openReport(w.menus().MonthlyReport, report, [&] {
        const auto& m = report.MonthData();
        ASSERT_EQ(m.rowCount(), 3);
        EXPECT_EQ(m.index(2, 0).data().toString(), "12/15/2026");
        // Each day's row is the date followed by a minimum/maximum pair per quantity. Level is
        // 10/12.5, volume 1000/1250 and temperature -5/-2, then four empty pairs for the below and
        // above values, then input 1 at 3/7 and input 2 at 0/0: 19 cells in all.
        const std::vector<QString> day{"12/1/2026", "10", "12.5", "1000", "1250", "-5", "-2",
                                       "",          "",   "",     "",     "",     "",   "",
                                       "",          "3",  "7",    "0",    "0"};
        for (int c = 0; c < m.columnCount(); ++c)
            EXPECT_EQ(m.index(0, c).data().toString(), day[static_cast<size_t>(c)]) << c;
        // The header draws captioned bands over the columns; there are nine bands, matching the
        // nine minimum/maximum pairs after the date.
        const auto& bands = dynamic_cast<BandedHeader&>(*report.grid().horizontalHeader()).bands();
        ASSERT_EQ(bands.size(), 9u);
        EXPECT_EQ(bands[1].caption, "Vol");
        // The two level columns under one band take 100 pixels together.
        EXPECT_EQ(report.grid().columnWidth(1) + report.grid().columnWidth(2), 100);
        EXPECT_EQ(shownColumns(report.grid()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

        // A day the reader rejects stops the load there, and says so on the window.
        writeFile(file("2026Dec02-7.txt"), "DateTime\tLevel\r\n12/02/2026 08:00:00\tx\r\n");
        // 21 December is in the same month, so the same day files are read again and the broken 2
        // December file is met.
        report.DateEdit().setDate(QDate(2026, 12, 21)); // the same month: the same files
        // Loading goes day by day and stops at the rejected file. Only 1 December remains, and 15
        // December is never read.
        EXPECT_EQ(m.rowCount(), 1);
        EXPECT_EQ(report.errorText(),
                  "2026Dec02-7.txt line 2: 'x' is not a valid floating point value");

        // Index 0 is the date column; in this report the selector's first box reads "Date".
        chooseOnly(0);
        report.ColumnsClick();
        EXPECT_EQ(w.selectCol().box(0).text(), "Date");
        EXPECT_EQ(shownColumns(report.grid()), (std::vector<int>{0}));
    });
    // The monthly report stores its own flags, apart from the history report's.
    EXPECT_TRUE(userIni().contains("ShowMonthlyLevel=0"));
    EXPECT_TRUE(userIni().contains("ShowMonthlyDate=1"));
}

// Wide values are shown whole: every shown column is as wide as Qt's own measure of its cells
// and caption asks, also for a row far below the first screenful, and again after a change of
// the columns shown.
TEST_F(ReportWindowTest, ColumnsTakeTheWidthTheirWidestValueAndCaptionNeed) {
    // Sixty readings one minute apart, all with volumes above 29 million that carry three
    // decimals. Only the last one, at 8:59, has the long level 12345.678, so the widest level lies
    // far below the first screenful of rows.
    for (int minute = 0; minute < 60; ++minute) {
        TankRecord r = reading(10 + minute, -5, 3);
        r.Volume = 29431257.125 + minute;
        if (minute == 59)
            r.Level = 12345.678;
        write(7, at(12, 9, 8, minute), r);
    }
    LevelwatchForm& w = start();
    w.trend().setDate(at(12, 9));
    // Checks every shown column against two measures, the view's size hint for its cells and the
    // header's hint for its caption. Neither may exceed the column's width.
    const auto fitsWhole = [](ReportWindow& report) {
        // The view's own measure of its cells (public in the base class only).
        const QAbstractItemView& grid = report.grid();
        ASSERT_GT(grid.model()->rowCount(), 0);
        for (int c = 0; c < grid.model()->columnCount(); ++c) {
            if (report.grid().isColumnHidden(c))
                continue;
            const int width = report.grid().columnWidth(c);
            EXPECT_LE(grid.sizeHintForColumn(c), width) << c;
            EXPECT_LE(report.grid().horizontalHeader()->sectionSizeHint(c), width) << c;
        }
    };
    // Both reports go through the same three states: the default columns, volume alone, and every
    // column.
    for (const auto& [entry, report] :
         {std::pair<QAction*, ReportWindow*>{w.menus().HistReport, &w.histReport()},
          {w.menus().MonthlyReport, &w.monthlyReport()}}) {
        // The report pointer is copied into the lambda by an init-capture, so the lambda does not
        // depend on the loop's structured binding.
        openReport(entry, *report, [&, report = report] {
            fitsWhole(*report);
            chooseOnly(2); // Volume alone
            report->ColumnsClick();
            fitsWhole(*report);
            // With every flag set, all columns are shown, including those hidden by default.
            inner = [](QDialog& d) {
                auto& select = dynamic_cast<SelectColForm&>(d);
                ReportFlagStates all;
                all.fill(true);
                select.setStates(all);
                return QDialog::Accepted;
            };
            report->ColumnsClick();
            fitsWhole(*report);
        });
        // Clearing `inner` keeps the every-column answer from reaching the next report's dialogs.
        inner = nullptr;
    }
}

// The tank box lists the grid's tanks by ID and name and keys the report on the ID; a day or a
// month without readings says so in place of an empty table.
TEST_F(ReportWindowTest, TheTankBoxNamesTheTanksAndAnEmptyReportSaysSo) {
    // Both tanks have names. Readings exist only for tank 12, so tank 7, which is in focus when
    // the window opens, has none.
    writeLiveData({"7\tNorth\t0", "12\tSouth\t0"});
    write(12, at(12, 9, 8), reading(10, 5, 3));
    LevelwatchForm& w = start();
    w.trend().setDate(at(12, 9));
    HistReport& hist = w.histReport();
    openReport(w.menus().HistReport, hist, [&] {
        // A widget counts as visible only while its window is shown, so the report is shown here
        // to make the grid's isVisible() meaningful.
        hist.show();
        EXPECT_EQ(hist.TankBox().currentText(), "7 - North") << "the focused tank, named";
        EXPECT_EQ(hist.tankText(), "7");
        EXPECT_EQ(hist.noReadings(), "No readings for tank 7 on 12/9/2026");
        // With no readings, the message stands in place of the table, which is hidden.
        EXPECT_FALSE(hist.grid().isVisible());
        // The operator goes down the list with the keyboard: the report keys on the ID.
        QTest::keyClick(&hist.TankBox(), Qt::Key_Down);
        EXPECT_EQ(hist.TankBox().currentText(), "12 - South");
        EXPECT_EQ(hist.tankText(), "12");
        EXPECT_EQ(hist.HistData().rowCount(), 1);
        EXPECT_EQ(hist.noReadings(), "");
        EXPECT_TRUE(hist.grid().isVisible());
        // Typed by hand, the text is the key as it stands.
        hist.TankBox().lineEdit()->selectAll();
        // Selecting all first makes the typed "012" replace the whole text. The history files name
        // the tank 12, so "012" finds none.
        QTest::keyClicks(hist.TankBox().lineEdit(), "012");
        EXPECT_EQ(hist.tankText(), "012");
        EXPECT_EQ(hist.noReadings(), "No readings for tank 012 on 12/9/2026");
        // An empty box gets its own message, distinct from a tank that has no readings.
        hist.TankBox().lineEdit()->clear();
        EXPECT_EQ(hist.noReadings(), "No tank chosen.");
        hist.hide();
    });
    MonthlyReport& month = w.monthlyReport();
    openReport(w.menus().MonthlyReport, month, [&] {
        EXPECT_EQ(month.noReadings(), "No readings for tank 7 in Dec 2026");
        month.TankBox().setCurrentIndex(1);
        EXPECT_EQ(month.MonthData().rowCount(), 1);
        EXPECT_EQ(month.noReadings(), "");
        // A day the reader rejects is named, not taken for a month without readings.
        writeFile(file("2026Dec01-12.txt"), "DateTime\tLevel\r\n12/01/2026 08:00:00\tx\r\n");
        // Load() reads the month again now that the broken file is in place.
        month.Load();
        // The rejected file is for 1 December, the month's first day, so loading stops before 9
        // December and no rows remain.
        EXPECT_EQ(month.MonthData().rowCount(), 0);
        EXPECT_FALSE(month.errorText().isEmpty());
        EXPECT_EQ(month.noReadings(), "");
    });
}

TEST_F(ReportWindowTest, WithoutANumericFocusedTankAReportOpensWithAnEmptyTankBox) {
    // The only listed tank has an ID that is not a number.
    writeLiveData({"A1\tBy hand\t0"});
    LevelwatchForm& w = start();
    // This flag proves the report was shown at all, since the checks inside run only when it is.
    bool opened = false;
    openReport(w.menus().MonthlyReport, w.monthlyReport(), [&] {
        opened = true;
        EXPECT_EQ(w.monthlyReport().tankText(), "");
        EXPECT_EQ(w.monthlyReport().MonthData().rowCount(), 0);
    });
    EXPECT_TRUE(opened);
    window.reset();
    // Without the live data file, no tanks are listed.
    QFile::remove(file("LiveData.txt"));
    LevelwatchForm& empty = start();
    openReport(empty.menus().HistReport, empty.histReport(),
               [&] { EXPECT_EQ(empty.histReport().TankBox().count(), 0); });
}

TEST_F(ReportWindowTest, AnUnreadableSettingsFileIsSaidAndTheFlagsStayAsTheyWere) {
    LevelwatchForm& w = start();
    // A first opening with default settings raises no message, so any later message comes from the
    // edited file.
    openReport(w.menus().HistReport, w.histReport(), [] {});
    ASSERT_TRUE(dialogs.messages.isEmpty());
    // Saves Volume alone as the column choice through the selector.
    chooseOnly(2);
    openReport(w.menus().HistReport, w.histReport(), [&] { w.histReport().ColumnsClick(); });
    // A line the store would misread: the flags are not read, the ones in use stay.
    writeFile(settings() + "/user.ini", userIni().toUtf8() + "# a note\n");
    openReport(w.menus().HistReport, w.histReport(),
               [&] { EXPECT_EQ(shownColumns(w.histReport().grid()), (std::vector<int>{2})); });
    EXPECT_EQ(dialogs.messages,
              QStringList{"Could not read Windows Registry. Check user permissions."});
}

TEST_F(ReportWindowTest, AReportPrintsItsTitleAndOnlyItsShownColumns) {
    // The test reads the printed PDF back with pdftotext and is skipped when that tool is not on
    // the path.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    write(12, at(12, 9, 8), reading(10, 5, 3));
    LevelwatchForm& w = start();
    // Row 1 is tank 12, the only tank with readings, so each print has a data row.
    w.grid().focusRow(1);
    w.trend().setDate(at(12, 9));
    struct Case {
        QAction* entry;
        ReportWindow& report;
        std::vector<const char*> shown, hidden;
    };
    // The expected text is the title with the tank and date, the shown captions, the 8:00 row with
    // volume 1000, and the page footer. The hidden strings are parts of captions of columns hidden
    // by default, which must not reach the page.
    const std::vector<Case> cases{
        {w.menus().HistReport,
         w.histReport(),
         {"12-Dec 09 2026", "Date Time", "Level", "Volume", "Temp", "12/9/2026 8:00:00 AM", "1000",
          "Page 1 of 1"},
         {"Below", "Above", "Input"}},
        // The monthly report prints its bands above the columns.
        {w.menus().MonthlyReport,
         w.monthlyReport(),
         {"12-Dec 2026", "Date", "Level", "Vol", "Temp", "Min", "Max", "12/9/2026", "Page 1 of 1"},
         {"Below", "Above", "Input"}},
    };
    for (const Case& c : cases) {
        // Both cases print to the same path, and each one reads the file right after printing it.
        const QString pdf = inDir("report.pdf");
        openReport(c.entry, c.report, [&] {
            inner = [&](QDialog& d) {
                auto& preview = dynamic_cast<QPrintPreviewDialog&>(d);
                // The preview's printer is already set to landscape, Letter size and the program's
                // creator name before anything is printed.
                EXPECT_EQ(preview.printer()->pageLayout().orientation(), QPageLayout::Landscape);
                EXPECT_EQ(preview.printer()->pageLayout().pageSize().id(), QPageSize::Letter);
                EXPECT_EQ(preview.printer()->creator(), "Ostrel Levelwatch");
                return printTo(d, pdf);
            };
            c.report.PrintClick();
        });
        const QString page = pdfText(pdf);
        for (const char* shown : c.shown)
            EXPECT_TRUE(page.contains(shown)) << shown << "\n" << page.toStdString();
        for (const char* hidden : c.hidden)
            EXPECT_FALSE(page.contains(hidden)) << hidden;
    }
}

TEST(ReportExportProcess, PrintsTheReportWithoutADisplay) {
    const TempDir dir{"lw-export-process"};
    // One reading for tank 7 at 8:00 on 9 December: level 10, hence volume 1000, temperature 5 and
    // input 1 at 3.
    HistoryFile(dir, Formats::enUS()).append(reading(10, 5, 3), 7, false, at(12, 9, 8));
    // An X11 platform without a display: a program that opened a window could not start.
    const std::map<std::string, std::string> env{{"OSTREL_HOME", dir.path().string()},
                                                 {"QT_QPA_PLATFORM", "xcb"},
                                                 {"DISPLAY", ""},
                                                 {"LC_ALL", "C"}};
    // Standard output alone is piped. The expected CSV is a header line plus the single reading,
    // with empty fields for the below and above values and CRLF line ends.
    const RunResult ok = runToEnd({LEVELWATCH_BIN_DIR "/Levelwatch", "--export", "history",
                                   "--tank", "7", "--date", "2026-12-09"},
                                  env, ChildOutput::Piped);
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.output, "DateTime,Level,Volume,Temperature,LevelBelow,VolumeBelow,LevelAbove,"
                         "VolumeAbove,Input1,Input2\r\n12/9/2026 8:00:00 AM,10,1000,5,,,,,3,0\r\n");
    // Here error output is piped along with standard output so the message can be found; a
    // malformed date gives exit code 1.
    const RunResult bad = runToEnd(
        {LEVELWATCH_BIN_DIR "/Levelwatch", "--export", "history", "--tank", "7", "--date", "x"},
        env, ChildOutput::PipedWithErrors);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("'x' is no date of the form YYYY-MM-DD"), std::string::npos)
        << bad.output;
    // Standard output on a full disk: the script learns that its report is not whole.
    const RunResult full = runToEnd({"/bin/sh", "-c",
                                     "exec \"$0\" --export history --tank 7 --date 2026-12-09 "
                                     ">/dev/full",
                                     LEVELWATCH_BIN_DIR "/Levelwatch"},
                                    env, ChildOutput::PipedWithErrors);
    EXPECT_EQ(full.exitCode, 3) << full.output;
}

// The collector ran under German regional settings; the export runs from cron, in the C locale.
TEST(ReportExportProcess, FindsADayThatGermanSettingsNamed) {
    const TempDir dir{"lw-export-german"};
    // Formats taken from the de_DE locale make the day file's name carry the German month
    // abbreviation, as the exists check confirms.
    const HistoryFile german(dir, formatsFromLocale(QLocale(QStringLiteral("de_DE"))));
    ASSERT_TRUE(german.append(reading(10.5, -2, 3), 7, false, at(12, 9, 8)));
    ASSERT_TRUE(german.append(reading(11.25, -1, 4), 7, false, at(12, 9, 9)));
    ASSERT_TRUE(std::filesystem::exists(dir / "2026Dez.09-7.txt"));
    const std::map<std::string, std::string> env{
        {"OSTREL_HOME", dir.path().string()}, {"LANG", "C"}, {"LC_ALL", "C"}};
    // Run in the C locale, the export still finds that file and writes US-style dates with dot
    // decimals. For example, 10.5 gives volume 1050 and 11.25 gives 1125.
    const RunResult day = runToEnd({LEVELWATCH_BIN_DIR "/Levelwatch", "--export", "history",
                                    "--tank", "7", "--date", "2026-12-09"},
                                   env, ChildOutput::PipedWithErrors);
    EXPECT_EQ(day.exitCode, 0) << day.output;
    EXPECT_EQ(day.output, "DateTime,Level,Volume,Temperature,LevelBelow,VolumeBelow,LevelAbove,"
                          "VolumeAbove,Input1,Input2\r\n"
                          "12/9/2026 8:00:00 AM,10.5,1050,-2,,,,,3,0\r\n"
                          "12/9/2026 9:00:00 AM,11.25,1125,-1,,,,,4,0\r\n");
}

} // namespace
