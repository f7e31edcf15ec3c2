/*
 * Finds where the program's files and settings live. programFolder uses OSTREL_HOME when set, else
 * the executable's folder, with the shared system bin folders mapped to the installed collector's
 * folder. The two settings files move together under OSTREL_SETTINGS_DIR when it is set, else fall
 * back to a fixed machine-wide file and the user's generic config location.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace lw {
namespace {

QString withoutTrailingSlash(QString path) {
    // Stops at one character so a root "/" stays "/"; "/opt/app//" becomes "/opt/app".
    while (path.size() > 1 && (path.endsWith('/') || path.endsWith('\\')))
        path.chop(1);
    return path;
}

// Folders shared by every program of the system: no place for one program's data.
constexpr const char* kSystemProgramFolders[] = {"/usr/bin", "/usr/local/bin"};
// Where the installed collector keeps its files (its unit sets OSTREL_HOME to it, too).
constexpr char kInstalledProgramFolder[] = "/var/lib/ostrel";

QString settingsDir() {
    return qEnvironmentVariable("OSTREL_SETTINGS_DIR");
}

} // namespace

QString programFolder() {
    const QString home = qEnvironmentVariable("OSTREL_HOME");
    if (!home.isEmpty())
        return withoutTrailingSlash(home);
    return programFolderBeside(QCoreApplication::applicationDirPath());
}

QString programFolderBeside(const QString& executableFolder) {
    // Stripped before comparing, so "/usr/bin/" also maps to the installed folder.
    const QString folder = withoutTrailingSlash(executableFolder);
    for (const char* system : kSystemProgramFolders)
        if (folder == QLatin1String(system))
            return QString::fromLatin1(kInstalledProgramFolder);
    return folder;
}

QString programFile(const QString& name) {
    return programFolder() + '/' + name;
}

QString machineSettingsFile() {
    const QString dir = settingsDir();
    return dir.isEmpty() ? QStringLiteral("/etc/ostrel/levelwatch.ini")
                         : withoutTrailingSlash(dir) + QStringLiteral("/machine.ini");
}

QString userSettingsFile() {
    const QString dir = settingsDir();
    // Both settings files follow the same variable, so tests can point them at one scratch folder.
    if (!dir.isEmpty())
        return withoutTrailingSlash(dir) + QStringLiteral("/user.ini");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ostrel/levelwatch.ini");
}

} // namespace lw
