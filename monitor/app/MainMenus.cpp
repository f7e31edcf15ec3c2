/*
 * Builds the main window's menu bar in the order File, Edit, View, Setup, Help, and keeps each
 * created action in a member so the window can connect it afterwards. The View menu ends with one
 * checkable action per entry of columnToggles(), stored in columnToggles at that entry's index.
 */
#include "MainMenus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

namespace lw {
namespace {

// Takes the view's length explicitly, so the text needs no terminating null; its bytes are read as
// Latin-1.
QString text(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

MainMenus::MainMenus(QMainWindow& window) {
    QMenuBar* bar = window.menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    Print = file->addAction(QStringLiteral("&Print..."));
    PrintTrend = file->addAction(QStringLiteral("Print &Trend..."));
    file->addSeparator();
    Exit = file->addAction(QStringLiteral("E&xit"));

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    DeleteTank = edit->addAction(QStringLiteral("&Delete Tank"));
    InsertTank = edit->addAction(QStringLiteral("&Insert Tank"));

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    HistReport = view->addAction(QStringLiteral("&Historical Report..."));
    MonthlyReport = view->addAction(QStringLiteral("&Monthly Report..."));
    Trend = view->addAction(QStringLiteral("&Trend"));
    Trend->setCheckable(true);
    Alarms = view->addAction(QStringLiteral("&Alarms..."));
    view->addSeparator();
    // Every entry gets an action, even one not shown in the menu, so that index i of the array
    // always matches toggles[i].
    const auto toggles = lw::columnToggles();
    for (size_t i = 0; i < toggles.size(); ++i) {
        QAction* a = view->addAction(text(toggles[i].caption));
        // The item name becomes the object name, so an action can be looked up by its column item
        // rather than by its position.
        a->setObjectName(text(toggles[i].item));
        a->setCheckable(true);
        a->setVisible(toggles[i].inMenu);
        columnToggles[i] = a;
    }

    QMenu* setup = bar->addMenu(QStringLiteral("&Setup"));
    PortSetup = setup->addAction(QStringLiteral("&Comm Setup..."));
    SMTPSetup = setup->addAction(QStringLiteral("&Email Setup..."));
    DetailMenu = setup->addAction(QStringLiteral("&Detail..."));

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    LaunchHelp = help->addAction(QStringLiteral("&Launch PDF Help..."));
    LaunchHelp->setShortcut(Qt::Key_F1);
    // With a window context, F1 fires only while the main window is the active window.
    LaunchHelp->setShortcutContext(Qt::WindowShortcut);
    About = help->addAction(QStringLiteral("&About..."));
}

} // namespace lw
