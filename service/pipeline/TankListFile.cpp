/*
 * Wraps a file watch over the monitor's tank list. Each request first reloads the file if it
 * changed and records whether that load finished, then returns the list or throws. The alarm
 * variant turns a missing file into an empty list and logs that once.
 */
#include "TankListFile.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>
#include <utility>

#include "LastDataUpdate.h"
#include "TableFile.h"
#include "TankTableFile.h"

namespace lw {

TankListFile::TankListFile(QString path, const Formats& formats, LogSink& log)
    : file_(std::move(path)), formats_(formats), log_(log) {}

std::string TankListFile::fileName() const {
    return QFileInfo(file_.path()).fileName().toStdString();
}

TankListFile::State TankListFile::refresh() {
    log_.Log("FileDate.", 5);
    try {
        file_.reloadIfChanged([&] {
            // Cleared first, so a load that throws midway leaves the state Unreadable; it is set
            // again only after the whole table was read.
            loaded_ = false;
            loadTankTable(list_, QFile::encodeName(file_.path()).toStdString(), formats_);
            loaded_ = true;
        });
    } catch (const TableFileError& e) {
        log_.Log("ERROR: " + fileName() + " " + e.what(), 0);
    } catch (const std::exception& e) {
        log_.Log("ERROR: " + fileName() + ": " + e.what(), 0);
    }
    // Existence is checked after the load attempt, so a file removed since its last load reports
    // Missing even though list_ still holds its old rows.
    if (!QFile::exists(file_.path()))
        return State::Missing;
    return loaded_ ? State::Loaded : State::Unreadable;
}

const TankTable& TankListFile::listIn(State state) const {
    switch (state) {
    case State::Missing:
        throw std::runtime_error(fileName() + " missing");
    case State::Unreadable:
        throw std::runtime_error(fileName() + " cannot be read");
    case State::Loaded:
        break;
    }
    return list_;
}

const TankTable& TankListFile::tankList() {
    return listIn(refresh());
}

const TankTable& TankListFile::alarmTankList() {
    static const TankTable kNoTanks;
    const State state = refresh();
    if (state != State::Missing) {
        absenceLogged_ = false;
        return listIn(state);
    }
    if (!absenceLogged_)
        log_.Log(fileName() + " not found: alarm mails name the tank " + kUnknownTankName + ".", 0);
    absenceLogged_ = true;
    return kNoTanks;
}

} // namespace lw
