#include "ComSettingsDlg.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <iterator>

#include "res/DialogUnits.h"
#include "res/Resource.h"
#include "serial/ComLink.h"
#include "serial/ComName.h"
#include "serial/SerialDevices.h"
#include "settings/SettingCfg.h"
#include "settings/SettingsDir.h"

namespace {

// The dialog is number 102 of res/Resource.h: 186 x 218 dialog units
// (res/DialogUnits.h turns them into pixels); the device list adds a row of 18.
constexpr int kWidth = 186;
constexpr int kHeight = 236;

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
    m_group->setGeometry(du.Rect(7, 14, 164, 166));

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
    m_ok->setGeometry(du.Rect(119, 203, 50, 12));
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &CComSettingsDlg::OnOK);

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

// Which device the chosen COM name stands for ("COM1 → /dev/ttyS0"), in the
// free space left of the OK button, so the template keeps its size.
void CComSettingsDlg::CreateDeviceNote(const CDialogUnits& du) {
    m_deviceNote = new QLabel(this);
    m_deviceNote->setObjectName(QStringLiteral("portDevice"));
    m_deviceNote->setTextFormat(Qt::PlainText);
    m_deviceNote->setGeometry(du.Rect(7, 203, 108, 12));
    connect(m_port, &QComboBox::currentIndexChanged, this, &CComSettingsDlg::ShowPortDevice);
    connect(m_port, &QComboBox::currentIndexChanged, this, &CComSettingsDlg::FillDeviceList);
}

// Inside the group, under the flow-control list, where the template has room.
void CComSettingsDlg::CreateFlowNote(const CDialogUnits& du) {
    m_flowNote = new QLabel(this);
    m_flowNote->setObjectName(QStringLiteral("flowNote"));
    m_flowNote->setTextFormat(Qt::PlainText);
    m_flowNote->setGeometry(du.Rect(19, 167, 150, 10));
    m_flowNote->setToolTip(QStringLiteral(
        "XOn/XOff is kept in the settings but never applied to the port: the STB's binary "
        "frames carry the bytes 0x11 and 0x13, which the driver would take for flow control."));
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
        m_deviceNote->clear();
        m_deviceNote->setToolTip({});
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
    const QString text = name + QStringLiteral(" \u2192 ") + device;
    m_deviceNote->setText(QFontMetrics(m_deviceNote->font())
                              .elidedText(text, Qt::ElideMiddle, m_deviceNote->width()));
    m_deviceNote->setToolTip(info.isSymLink()
                                 ? QStringLiteral("%1: %2 \u2192 %3").arg(name, path, device)
                                 : QStringLiteral("%1: %2").arg(name, device));
}

void CComSettingsDlg::ShowFlowNote() {
    const int row = m_flow->currentIndex();
    const bool xonXoff = row >= 0 && row < static_cast<int>(std::size(FlowOptions)) &&
                         FlowOptions[row].value == kFlowChoiceXonXoff;
    const QString text = QStringLiteral("Not applied: STB frames carry 0x11, 0x13");
    m_flowNote->setText(
        xonXoff
            ? QFontMetrics(m_flowNote->font()).elidedText(text, Qt::ElideRight, m_flowNote->width())
            : QString());
}

// Below the group, across the dialog: the device a COM name stands for.
void CComSettingsDlg::CreateDeviceList(const CDialogUnits& du) {
    auto* label = new QLabel(QStringLiteral("Device"), this);
    label->setGeometry(du.Rect(9, 187, 28, 8));
    m_device = new QComboBox(this);
    m_device->setObjectName(QStringLiteral("device"));
    m_device->setEditable(false);
    m_device->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    const QRect rect = du.Rect(40, 185, 131, 12);
    m_device->setGeometry(rect.x(), rect.y(), rect.width(), m_device->sizeHint().height());
    label->setBuddy(m_device);
}

// The serial devices present, by-id names first (they survive a re-plug into
// another socket), then the plain device names; the COM name's present
// target stays on the list even when its device is missing.
void CComSettingsDlg::FillDeviceList() {
    m_device->clear();
    const int index = m_port->currentIndex();
    if (index < 0 || index >= static_cast<int>(std::size(PortOptions))) {
        m_device->setEnabled(false);
        return;
    }
    m_device->setEnabled(true);
    const auto n = static_cast<unsigned>(PortOptions[index].value);
    const std::string current = ComLinkTarget(n, SettingsDirectory());
    m_device->addItem(QStringLiteral("/dev/ttyS%1 (no link)").arg(n - 1), QString());
    for (const SerialDevice& device : ListSerialDevices(m_devRoot)) {
        for (const std::string& id : device.ids) {
            const QString byId = QString::fromStdString(m_devRoot + "/serial/by-id/" + id);
            m_device->addItem(QStringLiteral("%1 (%2)").arg(QString::fromStdString(id),
                                                            QString::fromStdString(device.path)),
                              byId);
        }
        m_device->addItem(QString::fromStdString(device.path), QString::fromStdString(device.path));
    }
    int selected = m_device->findData(QString::fromStdString(current));
    if (selected < 0) {
        const QString target = QString::fromStdString(current);
        m_device->addItem(target + (QFileInfo::exists(target) ? QStringLiteral(" (linked now)")
                                                              : QStringLiteral(" (missing)")),
                          target);
        selected = m_device->count() - 1;
    }
    m_device->setCurrentIndex(selected);
    for (int i = 0; i < m_device->count(); ++i) {
        m_device->setItemData(i, m_device->itemText(i), Qt::ToolTipRole);
    }
}

// Only a changed choice touches the link.
void CComSettingsDlg::WriteDeviceChoice() {
    const int index = m_port->currentIndex();
    if (!m_device->isEnabled() || index < 0 || index >= static_cast<int>(std::size(PortOptions)) ||
        m_device->currentIndex() < 0) {
        return;
    }
    const auto n = static_cast<unsigned>(PortOptions[index].value);
    const std::string dir = SettingsDirectory();
    const std::string chosen = m_device->currentData().toString().toStdString();
    if (chosen == ComLinkTarget(n, dir)) {
        return;
    }
    std::string why;
    const bool done =
        chosen.empty() ? RemoveComLink(n, dir, &why) : WriteComLink(n, dir, chosen, &why);
    if (!done) {
        m_linkProblem = QString::fromStdString(why);
    }
}
