#pragma once
// Where the programs keep their files and settings.

#include <QString>

namespace lw {

// The program folder: $OSTREL_HOME when set, else programFolderBeside(the executable's folder);
// no trailing slash.
QString programFolder();
// The program folder of programs in `executableFolder`: that folder itself, except for the
// system's own program folders (/usr/bin, /usr/local/bin), where an installed Levelwatch keeps
// no data: there it is /var/lib/ostrel, the collector's.
QString programFolderBeside(const QString& executableFolder);
// A file in the program folder.
QString programFile(const QString& name);
// Machine-wide settings: $OSTREL_SETTINGS_DIR/machine.ini, else /etc/ostrel/levelwatch.ini.
QString machineSettingsFile();
// Per-user settings: $OSTREL_SETTINGS_DIR/user.ini, else $XDG_CONFIG_HOME/ostrel/levelwatch.ini.
QString userSettingsFile();

} // namespace lw
