#pragma once
// What the historical and the monthly report windows share: the top panel with the date, the
// tank box and the buttons, the read-only grid below a splitter, the error line, the column
// flags with the "Select Columns" dialog, opening from the menu, and printing the shown
// columns through the print preview. Each report loads and shows its own rows.

#include <QDialog>

#include "Clock.h"
#include "Formats.h"
#include "HistoryFolder.h"
#include "ReportFlags.h"

class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace lw {

class BandedHeader;
class Dialogs;
class ReportTableModel;

inline constexpr char kUserSettingsReadError[] =
    "Could not read Windows Registry. Check user permissions.";

// A tank of the tank box: the ID the report's files are named with, and the label it is
// listed under.
struct TankChoice {
    QString id;
    QString label;
};

class ReportWindow : public QDialog {
    Q_OBJECT
public:
    ReportWindow(ReportKind kind, Dialogs& dialogs, SelectColForm& selectCol, const Clock& clock,
                 QWidget* parent);

    // From the menu: the date, the tank list (the live grid's tanks in grid order) and the tank
    // text (empty when there is no tank to preselect; a tank of the list is shown with its
    // label); the flags are read, the report loaded and the window shown modally. Returns the
    // dialog's result.
    int open(double date, const std::vector<TankChoice>& tanks, const QString& tankText);
    void setFormats(const Formats& formats);

    // Reads the report's files for the date and the tank text into the grid.
    virtual void Load() = 0;
    void ColumnsClick();
    void PrintClick();

    QDateEdit& DateEdit() const { return *date_; }
    QComboBox& TankBox() const { return *tank_; }
    QTableView& grid() const { return *grid_; }
    // The reader's error of the last load; empty when it read every file whole.
    QString errorText() const;
    // What the window shows in place of the grid when the load found no readings and no error;
    // empty while the grid is shown.
    QString noReadings() const;
    const ReportFlagStates& flags() const { return flags_; }

    // The date at midnight, and the tank text exactly as typed, or the ID of the tank chosen
    // from the list.
    double date() const;
    QString tankText() const;

protected:
    // The grid follows the flags.
    virtual void applyFlags() = 0;
    virtual QString printTitle() const = 0;
    virtual QString noReadingsText() const = 0;
    virtual std::vector<QString> printedBands() const { return {}; }
    virtual ReportTableModel& model() const = 0;

    // The grid shows `model`; each column at least `designWidths` wide, wider where a shown text
    // or caption needs it, refitted after every load and every change of the columns shown.
    void setModel(ReportTableModel& model, std::vector<int> designWidths);
    void fitColumns();
    // The program folder's history files, read in the window's formats.
    HistoryFolder history() const;
    // After a load: the reader's error on the window (empty: none), and the grid, or the text
    // that says there are no readings.
    void loaded(const std::string& error);
    void addButton(QPushButton* button);
    BandedHeader& header() const { return *header_; }

    const ReportKind kind_;
    Formats formats_;
    ReportFlagStates flags_{};

private:
    Dialogs& dialogs_;
    SelectColForm& selectCol_;
    const Clock& clock_;
    QDateEdit* date_;
    QComboBox* tank_;
    QHBoxLayout* buttons_;
    QLabel* error_;
    QStackedWidget* pages_;
    QTableView* grid_;
    QLabel* noReadings_;
    BandedHeader* header_;
    std::vector<int> designWidths_;
};

} // namespace lw
