#pragma once
// The live feed: each accepted frame into the live table, with the history rows and alarm mails
// of the port's owner. What a frame did is told through signals: per field written (the grid's
// model repaints that cell), and once after the frame (the table was posted, a display type
// changed), so a frame of four tanks saves the table and rebuilds the poll list once, not four
// times. Whoever listens decides what follows.

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "AlarmEmailArgs.h"
#include "Clock.h"
#include "Formats.h"
#include "FrameBuffer.h"
#include "HistoryFile.h"
#include "LiveUpdate.h"
#include "TankTable.h"

namespace lw {

class LiveFeed final : public QObject {
    Q_OBJECT
public:
    // Frames update `table`; history files go to `historyFolder`. While `editorOpen` says so,
    // frames are ignored: the operator edits a cell.
    LiveFeed(TankTable& table, const Clock& clock, std::filesystem::path historyFolder,
             const Formats& formats, std::function<bool()> editorOpen, QObject* parent = nullptr);
    ~LiveFeed() override;

    // Texts and history rows follow new formats; the memory of the last history rows starts
    // afresh, as at start-up.
    void setFormats(const Formats& formats);

    // One accepted frame, read at the clock's current time.
    void NewTankData(const FrameBuffer& rx, int registerCount, FrameSource source);

signals:
    // Decoding wrote this field of the row.
    void fieldWritten(int row, lw::TankField field);
    void detailLine(const QString& line);
    void status(const QString& text);
    // A tank of the port owner's frame changed its alarms, with a good status: its report.
    void alarmChanged(const lw::AlarmEmailArgs& args);
    // After the frame, in this order: a row changed its display type (the poll list follows);
    // rows were posted (the table is saved).
    void displayTypeChanged();
    void rowsPosted();

private:
    class Hooks; // what the update reports, turned into the signals above

    TankTable& table_;
    const Clock& clock_;
    std::filesystem::path historyFolder_;
    std::function<bool()> editorOpen_;
    std::unique_ptr<Hooks> hooks_;
    std::optional<LiveUpdate> update_;
    std::optional<HistoryFile> history_;
    double frameTime_ = 0;          // "now" of the frame being decoded
    bool framePosted_ = false;      // a row of that frame was posted
    bool frameTypeChanged_ = false; // a row of that frame changed its display type
};

} // namespace lw
