#include "ComSettingsDlg.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <iterator>

#include "model/DeviceChoice.h"
#include "res/DialogUnits.h"
#include "res/FitLabel.h"
#include "res/Resource.h"
#include "serial/ComName.h"
#include "settings/SettingCfg.h"
#include "settings/SettingsDir.h"

namespace {

// The dialog is number 102 of res/Resource.h: 186 x 218 dialog units
// (res/DialogUnits.h turns them into pixels). The device list, its note and
// room for the flow-control note's second line make it 260 high; Cancel sits
// beside OK.
constexpr int kWidth = 186;
constexpr int kHeight = 260;

// The lists in kind order (OptionKind 0..5) with their control numbers.
constexpr int kListIds[] = {res::IDC_PORT,   res::IDC_BAUD,      res::IDC_DATA_BITS,
                            res::IDC_PARITY, res::IDC_STOP_BITS, res::IDC_FLOW};

} // namespace

CComSettingsDlg::CComSettingsDlg(QWidget* parent, std::string devRoot)
    : QDialog(parent), m_devRoot(std::move(devRoot)) {
    setWindowTitle(QStringLiteral("Settings for COM"));
    setObjectName(ResourceObjectName(res::IDD_COM_SETTINGS));
    // A modal frame with a caption and a close box; no help or resize grip.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    CreateControls();
    OnInitDialog();
}

// The controls in template order, which is also the tab order.
void CComSettingsDlg::CreateControls() {
    const CDialogUnits du(font());
    setFixedSize(du.X(kWidth), du.Y(kHeight));

    m_group = new QGroupBox(QStringLiteral("Settings"), this);
    m_group->setGeometry(du.Rect(7, 14, 164, 176));

    m_port = AddList(res::IDC_PORT, "Port", du.Rect(22, 29, 17, 8), du.Rect(72, 25, 89, 12));
    m_baud = AddList(res::IDC_BAUD, "Bits/sec", du.Rect(22, 49, 33, 8), du.Rect(71, 45, 89, 12));
    m_dataBits =
        AddList(res::IDC_DATA_BITS, "Data Bits", du.Rect(22, 76, 37, 8), du.Rect(71, 72, 89, 12));
    m_parity = AddList(res::IDC_PARITY, "Parity", du.Rect(22, 103, 25, 8), du.Rect(71, 99, 89, 12));
    m_stopBits =
        AddList(res::IDC_STOP_BITS, "Stop Bit", du.Rect(21, 130, 33, 8), du.Rect(71, 126, 89, 12));
    m_flow =
        AddList(res::IDC_FLOW, "Flow Control", du.Rect(19, 157, 49, 8), du.Rect(71, 153, 89, 12));

    CreateDeviceList(du);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(ResourceObjectName(res::IDOK));
    m_ok->setGeometry(du.Rect(64, 242, 50, 12));
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &CComSettingsDlg::OnOK);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(ResourceObjectName(res::IDCANCEL));
    m_cancel->setGeometry(du.Rect(121, 242, 50, 12));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    CreateDeviceNote(du);
    CreateFlowNote(du);
}

QComboBox* CComSettingsDlg::AddList(int controlId, const char* label, QRect labelRect,
                                    QRect listRect) {
    auto* text = new QLabel(QString::fromLatin1(label), this);
    text->setGeometry(labelRect.x(), labelRect.y(),
                      std::max(labelRect.width(), text->sizeHint().width()), labelRect.height());
    auto* list = new QComboBox(this);
    list->setObjectName(ResourceObjectName(controlId));
    list->setEditable(false);
    list->setMaxVisibleItems(15);
    // The template's height is that of the dropped list; the closed box takes the font's height.
    list->setGeometry(listRect.x(), listRect.y(), listRect.width(), list->sizeHint().height());
    text->setBuddy(list);
    return list;
}

// Which device the chosen COM name stands for ("COM1 → /dev/ttyS0"), under
// the device list across the dialog, three lines high (an adapter's by-id
// name is long).
void CComSettingsDlg::CreateDeviceNote(const CDialogUnits& du) {
    m_deviceNote = new CFitLabel(this);
    m_deviceNote->setObjectName(QStringLiteral("portDevice"));
    m_deviceNote->setGeometry(du.Rect(9, 210, 162, 28));
    connect(m_port, &QComboBox::currentIndexChanged, this, &CComSettingsDlg::ShowPortDevice);
    connect(m_port, &QComboBox::currentIndexChanged, this, &CComSettingsDlg::FillDeviceList);
}

// Inside the group, under the flow-control list, two lines high.
void CComSettingsDlg::CreateFlowNote(const CDialogUnits& du) {
    m_flowNote = new CFitLabel(this);
    m_flowNote->setObjectName(QStringLiteral("flowNote"));
    m_flowNote->setGeometry(du.Rect(19, 168, 150, 20));
    connect(m_flow, &QComboBox::currentIndexChanged, this, &CComSettingsDlg::ShowFlowNote);
}

QComboBox* CComSettingsDlg::List(int controlId) const {
    switch (controlId) {
    case res::IDC_PORT:
        return m_port;
    case res::IDC_BAUD:
        return m_baud;
    case res::IDC_DATA_BITS:
        return m_dataBits;
    case res::IDC_PARITY:
        return m_parity;
    case res::IDC_STOP_BITS:
        return m_stopBits;
    case res::IDC_FLOW:
        return m_flow;
    default:
        return nullptr;
    }
}

// Fills each list from its option table in table order and selects the
// stored choice; a stored index outside the table leaves no selection. The
// table gives only the index's low 16 bits, which can name a row for an index
// far outside (0x10006 reads as 6): the whole index decides, so the dialog
// never shows a row the port does not use (it uses the default row then).
void CComSettingsDlg::OnInitDialog() {
    CSettingCfg cfg;
    cfg.Load(); // without a readable file the defaults are shown
    const int32_t stored[] = {cfg.m_portIndex,   cfg.m_baudIndex,     cfg.m_dataBitsIndex,
                              cfg.m_parityIndex, cfg.m_stopBitsIndex, cfg.m_flowIndex};
    static_assert(std::size(stored) == std::size(kListIds)); // kind order
    for (uint16_t kind = 0; kind < std::size(kListIds); ++kind) {
        QComboBox* list = List(kListIds[kind]);
        const OptionRow* rows = nullptr;
        uint16_t count = 0;
        uint16_t index = 0;
        cfg.GetOptionTable(kind, &rows, &count, &index);
        for (uint16_t row = 0; rows != nullptr && row < count; ++row) {
            list->addItem(QString::fromLatin1(rows[row].label));
        }
        const bool inTable = stored[kind] >= 0 && stored[kind] < count;
        list->setCurrentIndex(inTable ? index : -1);
    }
    ShowPortDevice();
    FillDeviceList();
    ShowFlowNote();
    m_port->setFocus();
}

void CComSettingsDlg::DoDataExchange() {
    m_baudIndex = m_baud->currentIndex();
    m_dataBitsIndex = m_dataBits->currentIndex();
    m_flowIndex = m_flow->currentIndex();
    m_parityIndex = m_parity->currentIndex();
    m_stopBitsIndex = m_stopBits->currentIndex();
    m_portIndex = m_port->currentIndex();
}

void CComSettingsDlg::OnOK() {
    DoDataExchange();
    CSettingCfg cfg;
    cfg.SetIndices(m_portIndex, m_baudIndex, m_dataBitsIndex, m_parityIndex, m_stopBitsIndex,
                   m_flowIndex);
    m_saved = cfg.Save() != 0;
    WriteDeviceChoice();
    accept();
}

// "COM1 → /dev/ttyUSB0": the device the chosen COM name opens, following the
// settings directory's link; a device that is not there says so. A long path
// is shortened in the middle; the tool tip has it whole.
void CComSettingsDlg::ShowPortDevice() {
    const int index = m_port->currentIndex();
    if (index < 0 || index >= static_cast<int>(std::size(PortOptions))) {
        m_deviceNote->SetWhole({}, QStringLiteral(" "));
        return;
    }
    const QString name = QString::fromLatin1(PortOptions[index].label);
    const QString path = QString::fromStdString(
        ResolveComName(static_cast<unsigned>(PortOptions[index].value), SettingsDirectory()));
    const QFileInfo info(path);
    QString device = info.canonicalFilePath();
    if (device.isEmpty()) {
        device = (info.isSymLink() ? info.symLinkTarget() : path) + QStringLiteral(" (missing)");
    }
    m_deviceNote->SetWhole(name + QStringLiteral(" \u2192 ") + device,
                           info.isSymLink()
                               ? QStringLiteral("%1: %2 \u2192 %3").arg(name, path, device)
                               : QStringLiteral("%1: %2").arg(name, device));
}

void CComSettingsDlg::ShowFlowNote() {
    const int row = m_flow->currentIndex();
    const bool xonXoff = row >= 0 && row < static_cast<int>(std::size(FlowOptions)) &&
                         FlowOptions[row].value == kFlowChoiceXonXoff;
    m_flowNote->SetWhole(
        xonXoff ? QStringLiteral("Not applied: STB frames carry 0x11, 0x13") : QString(),
        QStringLiteral(
            "XOn/XOff is kept in the settings but never applied to the port: the STB's binary "
            "frames carry the bytes 0x11 and 0x13, which the driver would take for flow control."));
}

// Below the group, across the dialog: the device a COM name stands for,
// picked from the devices present or typed (a pseudo-terminal, an unusual
// device).
void CComSettingsDlg::CreateDeviceList(const CDialogUnits& du) {
    auto* label = new QLabel(QStringLiteral("Device"), this);
    label->setGeometry(du.Rect(9, 196, 28, 8));
    m_device = new QComboBox(this);
    m_device->setObjectName(QStringLiteral("device"));
    m_device->setEditable(true);
    m_device->setInsertPolicy(QComboBox::NoInsert);
    m_device->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    const QRect rect = du.Rect(40, 194, 131, 12);
    m_device->setGeometry(rect.x(), rect.y(), rect.width(), m_device->sizeHint().height());
    label->setBuddy(m_device);
}

// One entry per device present, the COM names that lead to it beside it
// (the model decides; see model/DeviceChoice.h).
void CComSettingsDlg::FillDeviceList() {
    m_device->clear();
    const int index = m_port->currentIndex();
    if (index < 0 || index >= static_cast<int>(std::size(PortOptions))) {
        m_device->setEnabled(false);
        return;
    }
    m_device->setEnabled(true);
    const auto n = static_cast<unsigned>(PortOptions[index].value);
    const DeviceChoices choices = ListDeviceChoices(n, SettingsDirectory(), m_devRoot);
    for (const DeviceEntry& entry : choices.entries) {
        const QString label = QString::fromStdString(entry.label);
        m_device->addItem(label, QString::fromStdString(entry.target));
        m_device->setItemData(m_device->count() - 1, label, Qt::ToolTipRole);
    }
    m_device->setCurrentIndex(choices.current);
}

// What was picked or typed becomes the COM link; only a change touches it.
void CComSettingsDlg::WriteDeviceChoice() {
    const int index = m_port->currentIndex();
    if (!m_device->isEnabled() || index < 0 || index >= static_cast<int>(std::size(PortOptions))) {
        return;
    }
    const auto n = static_cast<unsigned>(PortOptions[index].value);
    const std::string why = ApplyDeviceChoice(n, SettingsDirectory(), m_devRoot,
                                              m_device->currentText().trimmed().toStdString());
    m_linkProblem = QString::fromStdString(why);
}
