#pragma once
// "Settings for COM": six drop-down lists (port, speed, data bits, parity,
// stop bits, flow control) showing the choice stored in the settings file;
// OK writes the new choice to that file, Esc and the close box write nothing.
// The dialog never touches the port: the "Com Port" command reads the file
// back after OK and applies it.
//
// Below the lists a field lets the user point the chosen COM name at another
// device, picked from the devices present (each once) or typed, and a note
// shows which device the name opens now: OK then rewrites the COM link in the
// settings directory (see model/DeviceChoice.h); the settings file keeps its
// layout. Under the flow-control list, while XOn/XOff is chosen, a line says
// that it is not applied to the port (the STB's binary frames carry 0x11 and
// 0x13). Cancel, like Esc and the close box, writes nothing. Notes are shown
// whole; one too long for its lines is shortened, whole on its tool tip.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <string>

#include "res/FitLabel.h"

class CDialogUnits;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class CComSettingsDlg : public QDialog {
    Q_OBJECT

public:
    // devRoot: where the serial devices are looked for (a test hands in its own tree).
    explicit CComSettingsDlg(QWidget* parent = nullptr, std::string devRoot = "/dev");

    // The list for a control number (1002..1007), or null.
    QComboBox* List(int controlId) const;
    CFitLabel* DeviceNote() const { return m_deviceNote; }
    CFitLabel* FlowNote() const { return m_flowNote; }
    // The devices the chosen COM name may stand for, editable; item data is
    // the link's target ("" for no link: /dev/ttyS<n-1>).
    QComboBox* DeviceList() const { return m_device; }
    // After OK: why the COM link could not be written, or empty.
    QString LinkProblem() const { return m_linkProblem; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    // After OK: whether the settings file was written. When it was not, the
    // caller applies the fetched selections itself rather than lose them.
    bool Saved() const { return m_saved; }

    // The selections as last fetched by OnOK (-1: a list without a selection).
    int32_t m_baudIndex = 0;
    int32_t m_dataBitsIndex = 0;
    int32_t m_flowIndex = 0;
    int32_t m_parityIndex = 0;
    int32_t m_stopBitsIndex = 0;
    int32_t m_portIndex = -1;

public slots:
    // Fetches the six selections, stores them in the settings file and ends
    // the dialog with Accepted (also when the file could not be written).
    void OnOK();

private:
    void CreateControls();
    void CreateDeviceNote(const CDialogUnits& du);
    void CreateFlowNote(const CDialogUnits& du);
    void ShowFlowNote();
    void OnInitDialog();
    void DoDataExchange();
    void ShowPortDevice();
    void CreateDeviceList(const CDialogUnits& du);
    void FillDeviceList();
    void WriteDeviceChoice();
    QComboBox* AddList(int controlId, const char* label, QRect labelRect, QRect listRect);

    QGroupBox* m_group = nullptr;
    QComboBox* m_port = nullptr;
    QComboBox* m_baud = nullptr;
    QComboBox* m_dataBits = nullptr;
    QComboBox* m_parity = nullptr;
    QComboBox* m_stopBits = nullptr;
    QComboBox* m_flow = nullptr;
    CFitLabel* m_deviceNote = nullptr;
    QComboBox* m_device = nullptr;
    std::string m_devRoot;
    QString m_linkProblem;
    CFitLabel* m_flowNote = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_saved = false;
};
