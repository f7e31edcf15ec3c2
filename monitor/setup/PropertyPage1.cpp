/*
 * A "Comm Setup" dialog with two tabs. Client edits how this program reaches the monitor: through
 * its own serial port, or through a service at an IP address and TCP port. Service edits the
 * service's machine-wide settings and starts or stops it. On show, FormActivate copies the link
 * into Client, and cxTabSheet2Show copies the machine profile into Service and the Service*
 * fields, which are Apply's baseline. Apply checks both tabs before changing anything, updates the
 * link and user profile, and writes the machine profile only when Service differs from that
 * baseline. A timer and ServiceControl's signals keep the status line and button current.
 */
#include "PropertyPage1.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include "DateTime.h"
#include "Dialogs.h"
#include "LinkSettings.h"
#include "MonitorLink.h"
#include "SerialPort.h"
#include "Settings.h"
#include "StoredNumber.h"

namespace lw {
namespace {

const QString kCaption = QStringLiteral("Comm Setup");
const QString kClientTab = QStringLiteral("Client");
const QString kServiceTabCaption = QStringLiteral("Service");
constexpr QSize kWindowSize(324, 418);
// Both TCP port spin boxes are bounded to this range, and stored ports are shown through
// showStoredNumber with the same bounds.
constexpr int kFirstTcpPort = 1024;
constexpr int kLastTcpPort = 49151;
constexpr int kDefaultTcpPort = 6000;
constexpr int kMaxDebug = 10;
constexpr int kMaxServiceEvents = 500;

const QString kComPrefix = QStringLiteral("COM");
// The boxes are editable, so a rate not in this list can be typed; numberIn then takes anything
// from 1 to 4,000,000.
const QStringList kBaudRates{"150",  "300",   "600",   "1200",  "2400",  "4800",
                             "9600", "19200", "38400", "57600", "115200"};
const QStringList kParities{"Even", "Mark", "None", "Odd", "Space"};
const QStringList kDataBits{"7", "8"};
const QStringList kStopBits{"1", "2"};

// An IPv4 address, "localhost" or a host name.
const QString kAddressPattern =
    QStringLiteral("[012]?\\d?\\d\\.[012]?\\d?\\d\\.[012]?\\d?\\d\\.[012]?\\d?\\d|localhost|"
                   "[a-zA-Z\\-][a-zA-Z\\-0-9\\.]+[a-zA-Z]{2,}");

const QString kStatusInitial = QStringLiteral("Unknown");
const QString kStopService = QStringLiteral("S&top Service");
const QString kStartService = QStringLiteral("&Start Service");
const QString kServiceHint = QStringLiteral("Administrator Access Required");
const QString kServiceStopping = QStringLiteral("  Service Stopping.");
const QString kServiceStarting = QStringLiteral("  Service Starting.");

// One row per state: its status text and the start/stop button's caption, or nullptr to hide the
// button; stateReported looks the state up here.
struct StateText {
    ServiceState state;
    const char* text;
    const QString* button; // shown with this caption; none: hidden
};
const StateText kStateTexts[] = {
    {ServiceState::Unknown, "Service Status Unknown", nullptr},
    {ServiceState::Stopped, "Service Stopped", &kStartService},
    {ServiceState::StartPending, "Service Start Pending", nullptr},
    {ServiceState::StopPending, "Service Stop Pending", nullptr},
    {ServiceState::Running, "Service Running", &kStopService},
};

// %1 is the field's caption, %2 the tab and %3 the text or number; the out-of-range form adds the
// bounds as %4 and %5.
const QString kNotANumber = QStringLiteral("%1 on the \"%2\" tab: \"%3\" is not a whole number.");
const QString kOutOfRange = QStringLiteral("%1 on the \"%2\" tab: %3 is not from %4 to %5.");
const QString kNotAPort =
    QStringLiteral("Port on the \"Client\" tab: \"%1\" is not COM and a port number.");
const QString kNotAnAddress =
    QStringLiteral("IP Address on the \"Client\" tab: \"%1\" is neither an IP address nor a host "
                   "name.");

// An entry the operator must mend before anything is saved.
struct EntryError {
    QString text;
};

// Both bounds are inclusive.
struct Range {
    const char* caption;
    int low, high;
};
constexpr Range kBaudRange{"Baud Rate", 1, 4'000'000};
constexpr Range kDataBitsRange{"Data Bits", 5, 8};
constexpr Range kStopBitsRange{"Stop Bits", 1, 2};

// Trims before parsing, so " 9600 " gives 9600. "96k" throws the not-a-number text, and 4 for Data
// Bits throws "4 is not from 5 to 8".
int numberIn(const QComboBox& box, const Range& range, const QString& tab) {
    const QString text = box.currentText().trimmed();
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        throw EntryError{kNotANumber.arg(QLatin1String(range.caption), tab, text)};
    if (n < range.low || n > range.high)
        throw EntryError{kOutOfRange.arg(QLatin1String(range.caption), tab)
                             .arg(n)
                             .arg(range.low)
                             .arg(range.high)};
    return n;
}

// The number of a port text, "COM7" or "7"; empty for any other text.
std::optional<int> portNumberOf(QString text) {
    // The prefix is matched without case, so "com7" and " 7" both give 7. "COM" alone leaves an
    // empty text that fails toInt, and numbers below kFirstComNumber are refused as well.
    text = text.trimmed();
    if (text.startsWith(kComPrefix, Qt::CaseInsensitive))
        text = text.mid(kComPrefix.size());
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= SerialPort::kFirstComNumber ? std::optional(n) : std::nullopt;
}

QString portText(int n) {
    return kComPrefix + QString::number(n);
}

// Editable with NoInsert: typed text is read through currentText and is never added to the list.
QComboBox* listBox(const QStringList& items, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    return box;
}

QSpinBox* spinBox(int low, int high, int value, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

// Shows `value`: its entry when the list has it, else as typed text.
void showText(QComboBox& box, const QString& value) {
    // findText gives -1 when the list lacks the value. Index -1 clears the selection, and the edit
    // text then shows the value, for example "COM5" over a list of COM1 and COM3.
    const int at = box.findText(value);
    box.setCurrentIndex(at);
    if (at < 0)
        box.setEditText(value);
}

// A ProfileError becomes a message box and the function returns normally, so Apply goes on with
// its next save.
void saveUserSetting(Dialogs& dialogs, QWidget* parent, const QString& title,
                     const std::function<void(Profile&)>& save) {
    try {
        Profile user(SettingsScope::User);
        save(user);
    } catch (const ProfileError&) {
        dialogs.message(
            parent, title,
            QString::fromLatin1(kUserSettingsWriteError.data(),
                                static_cast<qsizetype>(kUserSettingsWriteError.size())));
    }
}

} // namespace

// comNumber stays 1 when the port box is left empty. In service mode, line keeps its defaults,
// since readClientTab returns before filling it.
struct PropertyPage1::ClientEntry {
    int comNumber = 1;
    SerialPort::LineSettings line;
    QString address;
    int tcpPort = 0;
};

// The defaulted == compares every field and tells Apply whether the Service tab was edited.
// readServiceTab and the baseline in ButtonApplyClick both brace-initialise in this field order.
struct PropertyPage1::ServiceEntry {
    int tcpPort, comNumber, baud, dataBits, stopBits, debug;
    QString parity;
    bool operator==(const ServiceEntry&) const = default;
};

// Owns the ServiceControl; its signals and the poll timer are connected below.
PropertyPage1::PropertyPage1(MonitorLink& link, Dialogs& dialogs, const Clock& clock,
                             const Formats& formats, std::unique_ptr<ServiceControl> service,
                             QWidget* parent)
    : QDialog(parent), link_(link), dialogs_(dialogs), clock_(clock), formats_(formats),
      service_(std::move(service)) {
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    tabs_ = new QTabWidget(this);
    tabs_->addTab(buildClientTab(), kClientTab);
    tabs_->addTab(buildServiceTab(), kServiceTabCaption);
    // Set before currentChanged is connected, so it triggers no load; showEvent does the first
    // one.
    tabs_->setCurrentIndex(ServiceTab);
    // Every switch to the Service tab rereads the machine profile over the tab's fields, dropping
    // edits there not yet applied, and then asks for the service state.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) {
        if (tab != ServiceTab)
            return;
        cxTabSheet2Show();
        RefreshServiceStatus();
    });

    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* apply = new QPushButton(QStringLiteral("A&pply"), this);
    apply->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &PropertyPage1::ButtonCancelClick);
    connect(apply, &QPushButton::clicked, this, &PropertyPage1::ButtonApplyClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);
    resize(kWindowSize);

    connect(service_.get(), &ServiceControl::stateReported, this, &PropertyPage1::stateReported);
    connect(service_.get(), &ServiceControl::commandFinished, this,
            &PropertyPage1::commandFinished);
    // Polls the service state every kTimer1Ms; Timer1Timer skips ticks while nothing would show
    // the result.
    Timer1_.setInterval(kTimer1Ms);
    connect(&Timer1_, &QTimer::timeout, this, &PropertyPage1::Timer1Timer);
    Timer1_.start();
    // Back from another program, the tab shows the settings as they are now.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // FormActivate also clears the change flags and replaces any Client tab edits not
                // yet applied.
                if (state == Qt::ApplicationActive && isVisible())
                    FormActivate();
            });
}

PropertyPage1::~PropertyPage1() = default;

QWidget* PropertyPage1::buildClientTab() {
    auto* tab = new QWidget(this);
    // Both radio buttons have the tab as parent, so checking one unchecks the other. Their click
    // handlers only show and hide fields; Apply reads the mode from the buttons themselves.
    ServiceActive_ = new QRadioButton(QStringLiteral("Use &Windows Service"), tab);
    CommActive_ = new QRadioButton(QStringLiteral("Use Serial P&ort from the Application"), tab);
    IPAddress_ = new QLineEdit(tab);
    IPAddress_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(kAddressPattern), IPAddress_));
    TCPPort_ = spinBox(kFirstTcpPort, kLastTcpPort, kDefaultTcpPort, tab);
    // Empty until fillPortList fills it on each show.
    ComboBoxPort_ = listBox({}, tab);
    ComboBoxBaud_ = listBox(kBaudRates, tab);
    ComboBoxParity_ = listBox(kParities, tab);
    ComboBoxDataBits_ = listBox(kDataBits, tab);
    ComboBoxStopBits_ = listBox(kStopBits, tab);
    connect(ServiceActive_, &QRadioButton::clicked, this, &PropertyPage1::ServiceActiveClick);
    connect(CommActive_, &QRadioButton::clicked, this, &PropertyPage1::CommActiveClick);

    // Each row records both its label and its field in the group, so showClientControls hides the
    // whole row.
    const auto row = [tab](QFormLayout* form, const QString& caption, QWidget* field,
                           std::vector<QWidget*>& group) {
        auto* label = new QLabel(caption, tab);
        form->addRow(label, field);
        group.insert(group.end(), {label, field});
    };
    // The fields of each mode sit under its button.
    constexpr int kIndent = 24;
    auto* service = new QFormLayout;
    service->setContentsMargins(kIndent, 0, 0, 0);
    row(service, QStringLiteral("IP Address"), IPAddress_, serviceModeControls_);
    row(service, QStringLiteral("TCP/IP Port"), TCPPort_, serviceModeControls_);
    auto* serial = new QFormLayout;
    serial->setContentsMargins(kIndent, 0, 0, 0);
    row(serial, QStringLiteral("Port"), ComboBoxPort_, serialModeControls_);
    row(serial, QStringLiteral("Baud Rate"), ComboBoxBaud_, serialModeControls_);
    row(serial, QStringLiteral("Parity"), ComboBoxParity_, serialModeControls_);
    row(serial, QStringLiteral("Data Bits"), ComboBoxDataBits_, serialModeControls_);
    row(serial, QStringLiteral("Stop Bits"), ComboBoxStopBits_, serialModeControls_);

    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(ServiceActive_);
    layout->addLayout(service);
    layout->addSpacing(8);
    layout->addWidget(CommActive_);
    // In neither group, so it stays visible in both modes.
    auto* note = new QLabel(QStringLiteral("(Windows Service not used)"), tab);
    note->setContentsMargins(kIndent, 0, 0, 0);
    layout->addWidget(note);
    layout->addLayout(serial);
    layout->addStretch(1);
    return tab;
}

QWidget* PropertyPage1::buildServiceTab() {
    auto* tab = new QWidget(this);
    ServiceTCPPortSpinEdit_ = spinBox(kFirstTcpPort, kLastTcpPort, kDefaultTcpPort, tab);
    ServiceSerialPortComboBox_ = listBox({}, tab);
    ServiceBaudComboBox_ = listBox(kBaudRates, tab);
    ServiceParityComboBox_ = listBox(kParities, tab);
    ServiceDataBitsComboBox_ = listBox(kDataBits, tab);
    ServiceStopBitsComboBox_ = listBox(kStopBits, tab);
    ServiceDebugSpinEdit_ = spinBox(0, kMaxDebug, 0, tab);
    ServiceStatus_ = new QLineEdit(kStatusInitial, tab);
    ServiceStatus_->setReadOnly(true);
    ServiceStatusText_ = new QPlainTextEdit(tab);
    ServiceStatusText_->setReadOnly(true);
    // Beyond 500 lines the oldest are dropped. The minimum height below is three line spacings
    // plus both frames and both document margins, for example 3 × 16 + 2 × 1 + 2 × 4 = 58 pixels.
    ServiceStatusText_->setMaximumBlockCount(kMaxServiceEvents);
    // Three lines at least, so that the tab with its button fits the window's height.
    ServiceStatusText_->setMinimumHeight(
        3 * ServiceStatusText_->fontMetrics().lineSpacing() + 2 * ServiceStatusText_->frameWidth() +
        2 * static_cast<int>(ServiceStatusText_->document()->documentMargin()));
    ServiceStatusText_->setPlaceholderText(QStringLiteral("Service events"));
    ServiceButton_ = new QPushButton(kStartService, tab);
    ServiceButton_->setToolTip(kServiceHint);
    // The button comes and goes with the state; the events above it keep their place.
    QSizePolicy keepPlace = ServiceButton_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    ServiceButton_->setSizePolicy(keepPlace);
    // Hidden until stateReported finds a state that has a caption.
    ServiceButton_->hide();
    connect(ServiceButton_, &QPushButton::clicked, this, &PropertyPage1::ServiceButtonClick);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("TCP/IP Port"), ServiceTCPPortSpinEdit_);
    form->addRow(QStringLiteral("Serial Port"), ServiceSerialPortComboBox_);
    form->addRow(QStringLiteral("Baud Rate"), ServiceBaudComboBox_);
    form->addRow(QStringLiteral("Parity"), ServiceParityComboBox_);
    form->addRow(QStringLiteral("Data Bits"), ServiceDataBitsComboBox_);
    form->addRow(QStringLiteral("Stop Bits"), ServiceStopBitsComboBox_);
    form->addRow(QStringLiteral("Debug"), ServiceDebugSpinEdit_);
    form->addRow(QStringLiteral("Status"), ServiceStatus_);
    auto* button = new QHBoxLayout;
    button->addStretch(1);
    button->addWidget(ServiceButton_);
    auto* layout = new QVBoxLayout(tab);
    layout->addLayout(form);
    layout->addWidget(ServiceStatusText_, 1);
    layout->addLayout(button);
    return tab;
}

// The Client tab reloads on every show. The Service tab reloads only when it is current, since
// switching to it later loads it then. FormActivate must run first, because cxTabSheet2Show takes
// its parity default from the Client tab's parity box.
void PropertyPage1::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
    if (tabs_->currentIndex() == ServiceTab)
        cxTabSheet2Show();
}

// Lists only the ports available now, say COM1 and COM3; a selected 5 is then shown as the typed
// text "COM5".
void PropertyPage1::fillPortList(QComboBox& box, int selected) const {
    box.clear();
    for (const int n : link_.GetApdComPort1().availablePorts())
        box.addItem(portText(n));
    // A port that is not there now is still named, so that Apply keeps it.
    showText(box, portText(selected));
}

// Any ComActive other than 1 shows service mode. The change flags are cleared here and set again
// only by Apply.
void PropertyPage1::FormActivate() {
    const SerialPort& port = link_.GetApdComPort1();
    fillPortList(*ComboBoxPort_, port.portNumber());
    const SerialPort::LineSettings& line = port.lineSettings();
    showText(*ComboBoxBaud_, QString::number(line.baud));
    showText(*ComboBoxParity_, parityText(line.parity));
    showText(*ComboBoxDataBits_, QString::number(line.dataBits));
    showText(*ComboBoxStopBits_, QString::number(line.stopBits));
    showStoredNumber(*TCPPort_, kFirstTcpPort, kLastTcpPort, link_.TCPPort());
    IPAddress_->setText(link_.TCPAddress());
    const bool serial = link_.ComActive() == 1;
    (serial ? CommActive_ : ServiceActive_)->setChecked(true);
    showClientControls(serial);
    TCPChange_ = SerialChange_ = ServiceChange_ = false;
    RefreshServiceStatus();
}

// Each machine setting falls back to a client value when absent. The TCP port falls back to the
// Client tab's port, and the serial port to the own port if available, else kFirstComNumber. The
// line settings fall back to the link's, and the parity to the Client tab's parity text. The
// values read become the Service* fields that Apply compares against.
void PropertyPage1::cxTabSheet2Show() {
    const Profile machine(SettingsScope::Machine);
    const SerialPort& port = link_.GetApdComPort1();
    ServiceTCPPort = readInteger(machine, Setting::ServicePortNumber, TCPPort_->value());
    ServiceDebug = readInteger(machine, Setting::Debug);
    const int ownPort =
        port.isAvailable(port.portNumber()) ? port.portNumber() : SerialPort::kFirstComNumber;
    ServiceComPort = readInteger(machine, Setting::ServiceComNumber, ownPort);
    fillPortList(*ServiceSerialPortComboBox_, ServiceComPort);
    ServiceBaud = readInteger(machine, Setting::ServiceBaud, port.lineSettings().baud);
    ServiceParity = readString(machine, Setting::ServiceParity, ComboBoxParity_->currentText());
    ServiceDataBits = readInteger(machine, Setting::ServiceDataBits, port.lineSettings().dataBits);
    ServiceStopBits = readInteger(machine, Setting::ServiceStopBits, port.lineSettings().stopBits);

    showStoredNumber(*ServiceTCPPortSpinEdit_, kFirstTcpPort, kLastTcpPort, ServiceTCPPort);
    showStoredNumber(*ServiceDebugSpinEdit_, 0, kMaxDebug, ServiceDebug);
    showText(*ServiceBaudComboBox_, QString::number(ServiceBaud));
    showText(*ServiceParityComboBox_, ServiceParity);
    showText(*ServiceDataBitsComboBox_, QString::number(ServiceDataBits));
    showText(*ServiceStopBitsComboBox_, QString::number(ServiceStopBits));
}

void PropertyPage1::CommActiveClick() {
    showClientControls(true);
}

void PropertyPage1::ServiceActiveClick() {
    showClientControls(false);
}

void PropertyPage1::showClientControls(bool serial) {
    for (QWidget* w : serviceModeControls_)
        w->setVisible(!serial);
    for (QWidget* w : serialModeControls_)
        w->setVisible(serial);
}

// In service mode only the address is checked and the line settings are skipped; in serial mode
// the address goes unchecked. The TCP port and address are taken in both modes, and Apply stores
// them either way.
PropertyPage1::ClientEntry PropertyPage1::readClientTab() const {
    ClientEntry e;
    e.tcpPort = TCPPort_->value();
    e.address = IPAddress_->text().trimmed();
    if (ServiceActive_->isChecked()) {
        // Unused in serial mode, and not to be mended where it cannot be seen.
        static const QRegularExpression address(
            QRegularExpression::anchoredPattern(kAddressPattern));
        if (!address.match(e.address).hasMatch())
            throw EntryError{kNotAnAddress.arg(e.address)};
        return e;
    }
    // An empty port box keeps comNumber at 1.
    const QString port = ComboBoxPort_->currentText().trimmed();
    if (!port.isEmpty()) {
        const auto n = portNumberOf(port);
        if (!n)
            throw EntryError{kNotAPort.arg(port)};
        e.comNumber = *n;
    }
    e.line.baud = numberIn(*ComboBoxBaud_, kBaudRange, kClientTab);
    e.line.parity = parityFromText(ComboBoxParity_->currentText().trimmed());
    e.line.dataBits = numberIn(*ComboBoxDataBits_, kDataBitsRange, kClientTab);
    e.line.stopBits = numberIn(*ComboBoxStopBits_, kStopBitsRange, kClientTab);
    return e;
}

// The fields are read in ServiceEntry's order, and a braced list evaluates left to right, so a bad
// Baud Rate is reported before a bad Data Bits. Parity is taken as typed, without a check.
PropertyPage1::ServiceEntry PropertyPage1::readServiceTab() const {
    // A port text that is no port number keeps the stored port.
    const auto port = portNumberOf(ServiceSerialPortComboBox_->currentText());
    return {ServiceTCPPortSpinEdit_->value(),
            port.value_or(ServiceComPort),
            numberIn(*ServiceBaudComboBox_, kBaudRange, kServiceTabCaption),
            numberIn(*ServiceDataBitsComboBox_, kDataBitsRange, kServiceTabCaption),
            numberIn(*ServiceStopBitsComboBox_, kStopBitsRange, kServiceTabCaption),
            ServiceDebugSpinEdit_->value(),
            ServiceParityComboBox_->currentText().trimmed()};
}

// Both tabs are read before anything changes, so an entry error on either tab leaves the link and
// every profile as they were. Client tab errors are reported first.
void PropertyPage1::ButtonApplyClick() {
    ClientEntry client;
    ServiceEntry service;
    try {
        client = readClientTab();
        service = readServiceTab();
    } catch (const EntryError& e) {
        dialogs_.message(this, windowTitle(), e.text);
        return;
    }

    SerialPort& port = link_.GetApdComPort1();
    if (CommActive_->isChecked()) {
        // The port is closed and reconfigured only when its number or line settings differ. In
        // service mode SerialChange_ keeps the value it had.
        SerialChange_ = client.comNumber != port.portNumber() || client.line != port.lineSettings();
        if (SerialChange_) {
            port.close();
            port.setPortNumber(client.comNumber);
            port.setLineSettings(client.line);
        }
        // The mode is set on the link before saving, because SaveApdComPort1 reads it from there.
        link_.setComActive(1);
    } else {
        link_.setComActive(0);
    }
    saveUserSetting(dialogs_, this, windowTitle(), [&](Profile& p) { SaveApdComPort1(link_, p); });
    // Compared with the link's old values, so this must come before setTcp.
    TCPChange_ = client.tcpPort != link_.TCPPort() || client.address != link_.TCPAddress();
    link_.setTcp(client.address, client.tcpPort);
    saveUserSetting(dialogs_, this, windowTitle(), [&](Profile& p) { SaveTCP(link_, p); });

    // The baseline is what cxTabSheet2Show last read, or what the last Apply stored in these
    // fields.
    const ServiceEntry loaded{ServiceTCPPort,  ServiceComPort, ServiceBaud,  ServiceDataBits,
                              ServiceStopBits, ServiceDebug,   ServiceParity};
    ServiceChange_ = service != loaded;
    if (ServiceChange_) {
        ServiceTCPPort = service.tcpPort;
        ServiceComPort = service.comNumber;
        ServiceBaud = service.baud;
        ServiceDataBits = service.dataBits;
        ServiceStopBits = service.stopBits;
        ServiceDebug = service.debug;
        ServiceParity = service.parity;
    }
    // The dialog closes before the machine profile is written. A failure there is reported over
    // the parent window, and the user settings already saved stay.
    accept();
    if (ServiceChange_ && !saveServiceSettings())
        dialogs_.message(
            parentWidget(), windowTitle(),
            QString::fromLatin1(kMachineSettingsWriteError.data(),
                                static_cast<qsizetype>(kMachineSettingsWriteError.size())));
}

// A failing write skips the rest, including the ServiceChange flag, so that flag is set only when
// every value before it was written. Values written before the failure stay.
bool PropertyPage1::saveServiceSettings() {
    try {
        Profile machine(SettingsScope::Machine);
        writeInteger(machine, Setting::ServicePortNumber, ServiceTCPPort);
        writeInteger(machine, Setting::Debug, ServiceDebug);
        writeInteger(machine, Setting::ServiceComNumber, ServiceComPort);
        writeInteger(machine, Setting::ServiceBaud, ServiceBaud);
        writeString(machine, Setting::ServiceParity, ServiceParity);
        writeInteger(machine, Setting::ServiceDataBits, ServiceDataBits);
        writeInteger(machine, Setting::ServiceStopBits, ServiceStopBits);
        // Last: the running service reloads at its next poll tick.
        writeInteger(machine, Setting::ServiceChange, 1);
    } catch (const ProfileError&) {
        return false;
    }
    return true;
}

void PropertyPage1::Timer1Timer() {
    // Nothing to show while the window is hidden; showing it asks again at once.
    if (isVisible() && tabs_->currentIndex() == ServiceTab)
        RefreshServiceStatus();
}

// Only asks; the status line and button change when ServiceControl emits stateReported.
void PropertyPage1::RefreshServiceStatus() {
    service_->queryState();
}

// A state missing from kStateTexts leaves the status text as it was and hides the button.
void PropertyPage1::stateReported(ServiceState state) {
    const QString* button = nullptr;
    for (const StateText& s : kStateTexts)
        if (s.state == state) {
            ServiceStatus_->setText(QString::fromLatin1(s.text));
            button = s.button;
        }
    // While a start or stop is under way, one at a time.
    ServiceButton_->setVisible(button && !service_->commandRunning());
    if (button)
        ServiceButton_->setText(*button);
}

// The command is chosen by the button's caption. A refused command leaves everything as it was. An
// accepted one replaces the whole event list with one timestamped line and hides the button until
// a state report comes with no command running.
void PropertyPage1::ServiceButtonClick() {
    const bool stop = ServiceButton_->text() == kStopService;
    if (!(stop ? service_->stopService() : service_->startService()))
        return;
    ServiceStatusText_->setPlainText(nowText() + (stop ? kServiceStopping : kServiceStarting));
    ServiceButton_->hide();
}

// A non-empty error is appended with a time stamp; an empty one adds nothing. The state is asked
// for again either way, so the button can show again.
void PropertyPage1::commandFinished(const QString& error) {
    if (!error.isEmpty())
        addServiceEvent(nowText() + QStringLiteral("  ") + error);
    RefreshServiceStatus();
}

void PropertyPage1::addServiceEvent(const QString& text) {
    ServiceStatusText_->appendPlainText(text);
}

// Uses the injected clock and the window's formats, so event lines match the dates shown elsewhere
// in the program.
QString PropertyPage1::nowText() const {
    return QString::fromStdString(formatDateTime(clock_.now(), formats_));
}

} // namespace lw
