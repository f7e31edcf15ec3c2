/*
 * Copies the link's current serial port, mode and service address into the per-user profile. Both
 * functions read every value from MonitorLink, so the link must be updated before they are called.
 */
#include "LinkSettings.h"

#include "MonitorLink.h"
#include "Settings.h"

namespace lw {

void SaveApdComPort1(MonitorLink& link, Profile& user) {
    SerialPort& port = link.GetApdComPort1();
    const SerialPort::LineSettings& line = port.lineSettings();
    writeSerialSettings(user, SettingsScope::User,
                        {port.portNumber(), line.baud, line.parity, line.dataBits, line.stopBits});
    // Any ComActive other than 1, such as 2, is set to 0 on the link itself before it is written.
    if (link.ComActive() != 1)
        link.setComActive(0);
    writeInteger(user, Setting::TcpActive, link.TCPActive());
    writeInteger(user, Setting::ComActive, link.ComActive());
}

void SaveTCP(const MonitorLink& link, Profile& user) {
    writeInteger(user, Setting::TcpPort, link.TCPPort());
    writeString(user, Setting::TcpAddress, link.TCPAddress());
    writeInteger(user, Setting::TcpActive, link.TCPActive());
    writeInteger(user, Setting::ComActive, link.ComActive());
}

} // namespace lw
