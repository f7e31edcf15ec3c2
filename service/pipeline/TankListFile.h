#pragma once
// "LiveData.txt" as the collector reads it: the monitor's tank list, for the tank names of the
// mails, loaded again whenever the monitor has rewritten it.

#include <QString>

#include "FileWatch.h"
#include "Formats.h"
#include "LogSink.h"
#include "TankTable.h"

namespace lw {

class TankListFile {
public:
    TankListFile(QString path, const Formats& formats, LogSink& log);

    // The list, loaded again first when the file's last-write time changed. Throws
    // std::runtime_error when the file is missing or its current version cannot be read whole;
    // why it cannot is logged at level 0 once per version, with the file, line and reason.
    const TankTable& tankList();
    // The list the alarm mails take their tank names from. A site where no operator's program
    // runs has no file: the list is then empty, so every tank is named as one the file does not
    // list, and the absence is logged once at level 0 until the file is there again. Throws as
    // tankList() does when the file is there but cannot be read.
    const TankTable& alarmTankList();
    // The list as the last load left it: whole, or the rows read before a fault.
    const TankTable& loaded() const { return list_; }

private:
    enum class State { Loaded, Missing, Unreadable };
    // Loads the file again when it changed.
    State refresh();
    // The list when it was loaded; throws for the other states.
    const TankTable& listIn(State state) const;
    std::string fileName() const;

    FileWatch file_;
    Formats formats_;
    LogSink& log_;
    TankTable list_;
    bool loaded_ = false;        // the version last looked at loaded whole
    bool absenceLogged_ = false; // since the file was last there
};

} // namespace lw
