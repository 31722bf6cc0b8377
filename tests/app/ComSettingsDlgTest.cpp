// "Settings for COM": the lists, the stored choice they show, what OK writes,
// that Cancel, Esc and the close box write nothing, the device field (picked
// or typed) and the notes, shown whole.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <filesystem>
#include <unistd.h>

#include "AppTestEnv.h"
#include "res/Resource.h"
#include "settings/ComSettingsDlg.h"

namespace {

constexpr int kListsInTabOrder[] = {res::IDC_PORT,   res::IDC_BAUD,      res::IDC_DATA_BITS,
                                    res::IDC_PARITY, res::IDC_STOP_BITS, res::IDC_FLOW};

QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << list->itemText(i);
    }
    return items;
}

// The six lists' current texts in tab order ("" for no selection).
QStringList Shown(const CComSettingsDlg& dialog) {
    QStringList shown;
    for (const int id : kListsInTabOrder) {
        shown << dialog.List(id)->currentText();
    }
    return shown;
}

std::vector<uint8_t> FileBytes(const std::vector<int32_t>& fileOrder) {
    std::vector<uint8_t> bytes;
    for (const int32_t value : fileOrder) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(value) >> shift) & 0xFF));
        }
    }
    return bytes;
}

class ComSettingsDlgTest : public AppTest {};

} // namespace

TEST_F(ComSettingsDlgTest, ListsHoldTheTablesInOrderAndShowTheDefaultsWithoutAFile) {
    CComSettingsDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings for COM"));
    EXPECT_EQ(Items(dialog.List(res::IDC_PORT)), QStringList({"COM1", "COM2"}));
    EXPECT_EQ(Items(dialog.List(res::IDC_BAUD)),
              QStringList({"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                           "28800", "38400", "56000", "57600", "115200", "256000"}));
    EXPECT_EQ(Items(dialog.List(res::IDC_DATA_BITS)), QStringList({"5", "6", "7", "8"}));
    EXPECT_EQ(Items(dialog.List(res::IDC_PARITY)), QStringList({"None", "Odd", "Even"}));
    EXPECT_EQ(Items(dialog.List(res::IDC_STOP_BITS)), QStringList({"1", "1.5", "2"}));
    EXPECT_EQ(Items(dialog.List(res::IDC_FLOW)), QStringList({"None", "XOn/XOff", "Hardware"}));
    for (const int id : kListsInTabOrder) {
        EXPECT_FALSE(dialog.List(id)->isEditable());
    }
    EXPECT_EQ(Shown(dialog), QStringList({"COM1", "115200", "8", "None", "1", "None"}));
}

TEST_F(ComSettingsDlgTest, ShowsTheStoredChoiceAndNoSelectionForAnIndexOutsideItsList) {
    struct Case {
        const char* name;
        std::vector<int32_t> file; // port, baud, data bits, flow, parity, stop bits
        QStringList shown;         // tab order: port, baud, data bits, parity, stop bits, flow
    };
    const Case cases[] = {
        {"stored", {1, 6, 2, 1, 2, 2}, {"COM2", "9600", "7", "Even", "2", "XOn/XOff"}},
        {"last rows", {1, 14, 3, 2, 1, 1}, {"COM2", "256000", "8", "Odd", "1.5", "Hardware"}},
        {"outside", {-1, 15, 3, 3, 0, 7}, {"", "", "8", "None", "", ""}},
        // Low 16 bits that name a row do not make such an index a choice.
        {"beyond 16 bits",
         {0x10001, 0x10006, INT32_MIN, 0x10002, 0x7FFF0001, 0x20000},
         {"", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        WriteSettings(c.file);
        CComSettingsDlg dialog;
        EXPECT_EQ(Shown(dialog), c.shown) << c.name;
        if (c.shown.front().isEmpty()) {
            EXPECT_EQ(dialog.List(res::IDC_PORT)->currentIndex(), -1);
            EXPECT_TRUE(dialog.DeviceNote()->text().isEmpty());
        }
    }
}

TEST_F(ComSettingsDlgTest, OkWritesTheChosenIndicesInFileOrder) {
    CComSettingsDlg dialog;
    const int choice[] = {1, 6, 2, 2, 2, 1}; // COM2, 9600, 7, Even, 2, XOn/XOff in tab order
    for (size_t i = 0; i < std::size(kListsInTabOrder); ++i) {
        dialog.List(kListsInTabOrder[i])->setCurrentIndex(choice[i]);
    }
    dialog.show();
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Saved());
    EXPECT_EQ(ReadSettings(), FileBytes({1, 6, 2, 1, 2, 2}));

    // OK without a change rewrites the same bytes.
    CComSettingsDlg again;
    again.OnOK();
    EXPECT_EQ(ReadSettings(), FileBytes({1, 6, 2, 1, 2, 2}));
}

TEST_F(ComSettingsDlgTest, CancelEscapeAndTheCloseBoxWriteNothing) {
    QTemporaryDir dev;
    QFile node(dev.filePath(QStringLiteral("ttyUSB0")));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    enum class Way { Cancel, Escape, CloseBox };
    for (const Way way : {Way::Cancel, Way::Escape, Way::CloseBox}) {
        CComSettingsDlg dialog(nullptr, dev.path().toStdString());
        dialog.List(res::IDC_BAUD)->setCurrentIndex(0);
        dialog.List(res::IDC_PORT)->setCurrentIndex(1);
        dialog.DeviceList()->setEditText(dev.filePath(QStringLiteral("ttyUSB0")));
        dialog.show();
        if (way == Way::Cancel) {
            ASSERT_NE(dialog.CancelButton(), nullptr);
            EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("Cancel"));
            QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        } else if (way == Way::Escape) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            dialog.close();
        }
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << static_cast<int>(way);
        EXPECT_TRUE(ReadSettings().empty());
        EXPECT_FALSE(QFileInfo(QString::fromStdString(SettingsDir() + "/com2")).isSymLink());
    }
}

TEST_F(ComSettingsDlgTest, TabOrderRunsThroughTheListsToOkAndCancel) {
    CComSettingsDlg dialog;
    std::vector<QWidget*> expected;
    for (const int id : kListsInTabOrder) {
        expected.push_back(dialog.List(id));
    }
    expected.push_back(dialog.DeviceList());
    expected.push_back(dialog.OkButton());
    expected.push_back(dialog.CancelButton());
    std::vector<QWidget*> chain;
    QWidget* widget = expected.front();
    do {
        // An editable list takes the focus through its own line edit.
        QWidget* owner = qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr
                             ? widget->parentWidget()
                             : widget;
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
            (chain.empty() || chain.back() != owner)) {
            chain.push_back(owner);
        }
        widget = widget->nextInFocusChain();
    } while (widget != expected.front() && chain.size() < 20);
    EXPECT_EQ(chain, expected);
    EXPECT_TRUE(dialog.OkButton()->isDefault());
}

TEST_F(ComSettingsDlgTest, NoteShowsTheDeviceTheChosenComNameOpens) {
    LinkComPort("com2", "/dev/null");
    LinkComPort("com1", SettingsDir() + "/unplugged");
    CComSettingsDlg dialog;
    dialog.show();
    QComboBox* port = dialog.List(res::IDC_PORT);
    const QString missing = QStringLiteral("COM1 \u2192 %1/unplugged (missing)")
                                .arg(QString::fromStdString(SettingsDir()));
    EXPECT_EQ(CutOff(dialog.DeviceNote(), missing), "");
    EXPECT_TRUE(dialog.DeviceNote()->toolTip().endsWith(QStringLiteral("unplugged (missing)")))
        << dialog.DeviceNote()->toolTip().toStdString();
    port->setCurrentIndex(1);
    EXPECT_EQ(dialog.DeviceNote()->text(), QStringLiteral("COM2 \u2192 /dev/null"));
    EXPECT_TRUE(dialog.DeviceNote()->toolTip().contains(QStringLiteral("com2")));
    EXPECT_TRUE(dialog.DeviceNote()->geometry().right() <= dialog.width());

    // An adapter's by-id name, about the longest a station meets, is shown whole.
    const QString adapter =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    std::filesystem::remove(SettingsDir() + "/com2");
    LinkComPort("com2", adapter.toStdString());
    port->setCurrentIndex(0);
    port->setCurrentIndex(1);
    EXPECT_EQ(CutOff(dialog.DeviceNote(), QStringLiteral("COM2 \u2192 %1 (missing)").arg(adapter)),
              "");
}

// XOn/XOff stays a choice, but the port never applies it: the line under the
// list says so while it is chosen.
TEST_F(ComSettingsDlgTest, ALineUnderFlowControlSaysXonXoffIsNotApplied) {
    WriteSettings({0, 13, 3, 1, 0, 0});
    CComSettingsDlg dialog;
    QComboBox* flow = dialog.List(res::IDC_FLOW);
    ASSERT_EQ(flow->currentText(), QStringLiteral("XOn/XOff"));
    dialog.show();
    EXPECT_EQ(CutOff(dialog.FlowNote(), QStringLiteral("Not applied: STB frames carry 0x11, 0x13")),
              "");
    EXPECT_TRUE(dialog.FlowNote()->toolTip().contains(QStringLiteral("0x11 and 0x13")));
    EXPECT_LE(dialog.FlowNote()->geometry().bottom(), dialog.DeviceList()->geometry().top());
    flow->setCurrentIndex(2); // Hardware
    EXPECT_TRUE(dialog.FlowNote()->text().isEmpty());
    flow->setCurrentIndex(1);
    EXPECT_FALSE(dialog.FlowNote()->text().isEmpty());
}

TEST_F(ComSettingsDlgTest, OkStillEndsTheDialogWhenTheFileCannotBeWritten) {
    // The settings directory cannot be created: a file stands where it would go.
    QTemporaryDir blocked;
    QFile blocker(blocked.filePath(QStringLiteral("dvkova")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked.path()));

    CComSettingsDlg dialog;
    dialog.List(res::IDC_BAUD)->setCurrentIndex(6);
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.Saved());
    EXPECT_EQ(dialog.m_baudIndex, 6);
}

// A device tree of the test's own: an adapter with a by-id name, and a plain
// serial port. The list offers each device once (COM1's own ttyS0 first);
// OK points COM1 at the chosen device through the settings directory's link,
// leaves the settings file at its 24 bytes and no temporary link behind; the
// first entry takes the link away again.
TEST_F(ComSettingsDlgTest, TheDeviceListPointsTheComNameAtADevicePresent) {
    QTemporaryDir dev;
    for (const char* name : {"ttyUSB0", "ttyS0"}) {
        QFile node(dev.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dev.path()).mkpath(QStringLiteral("serial/by-id")));
    ASSERT_EQ(
        symlink(
            "../../ttyUSB0",
            dev.filePath(QStringLiteral("serial/by-id/usb-FTDI-port0")).toLocal8Bit().constData()),
        0);
    const std::string root = dev.path().toStdString();

    CComSettingsDlg dialog(nullptr, root);
    QComboBox* devices = dialog.DeviceList();
    EXPECT_EQ(Items(devices),
              QStringList({dev.path() + QStringLiteral("/ttyS0 (COM1 without a link) - COM1"),
                           dev.path() + QStringLiteral("/ttyUSB0 (usb-FTDI-port0)")}));
    EXPECT_EQ(devices->currentIndex(), 0);

    devices->setCurrentIndex(1);
    dialog.OnOK();
    EXPECT_TRUE(dialog.LinkProblem().isEmpty()) << dialog.LinkProblem().toStdString();
    const QString link = QString::fromStdString(SettingsDir() + "/com1");
    EXPECT_EQ(QFileInfo(link).symLinkTarget(),
              dev.filePath(QStringLiteral("serial/by-id/usb-FTDI-port0")));
    EXPECT_EQ(ReadSettings().size(), 24u);
    const QStringList left =
        QDir(QString::fromStdString(SettingsDir()))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.filter(QStringLiteral(".com")).isEmpty()) << left.join(' ').toStdString();

    CComSettingsDlg again(nullptr, root);
    EXPECT_EQ(again.DeviceList()->currentIndex(), 1); // the choice made shows as the present one
    EXPECT_TRUE(again.DeviceList()->currentText().endsWith(QStringLiteral(" - COM1")));
    again.DeviceList()->setCurrentIndex(0);
    again.OnOK();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// A device the list does not offer, a pseudo-terminal, is typed into the
// field; a path that leads nowhere is refused in words and changes nothing.
TEST_F(ComSettingsDlgTest, ADevicePathTypedIntoTheFieldBecomesTheLink) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    QTemporaryDir dev;
    const QString link = QString::fromStdString(SettingsDir() + "/com1");
    {
        CComSettingsDlg dialog(nullptr, dev.path().toStdString());
        ASSERT_TRUE(dialog.DeviceList()->isEditable());
        dialog.show();
        dialog.DeviceList()->lineEdit()->selectAll();
        QTest::keyClicks(dialog.DeviceList()->lineEdit(), QString::fromStdString(pty.SlavePath()));
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        EXPECT_TRUE(dialog.LinkProblem().isEmpty()) << dialog.LinkProblem().toStdString();
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), QString::fromStdString(pty.SlavePath()));
    }
    CComSettingsDlg dialog(nullptr, dev.path().toStdString());
    dialog.DeviceList()->setEditText(QStringLiteral("/dev/no-such-tty"));
    dialog.OnOK();
    EXPECT_EQ(dialog.LinkProblem(), QStringLiteral("no such device: /dev/no-such-tty"));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QString::fromStdString(pty.SlavePath()));
}

// A file of the user's at the link's name is not a link of ours: it stays,
// and the dialog says why the device was not changed.
TEST_F(ComSettingsDlgTest, AFileWhereTheLinkGoesIsLeftAlone) {
    QFile own(QString::fromStdString(SettingsDir() + "/com1"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("mine");
    own.close();
    QTemporaryDir dev;
    QFile node(dev.filePath(QStringLiteral("ttyUSB0")));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    CComSettingsDlg dialog(nullptr, dev.path().toStdString());
    dialog.DeviceList()->setCurrentIndex(1);
    ASSERT_NE(dialog.DeviceList()->currentData().toString(), QString());
    dialog.OnOK();
    EXPECT_TRUE(dialog.LinkProblem().contains(QStringLiteral("not a symbolic link")))
        << dialog.LinkProblem().toStdString();
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), QByteArray("mine"));
}
