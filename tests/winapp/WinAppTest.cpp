#include <gtest/gtest.h>

#include <string>

#include "winapp/ComPortDlg.h"
#include "winapp/WinText.h"

// What a name typed into the port field opens: COM1 and COM2 are rows of the
// settings file's port table, any other COM name its Win32 device, anything
// else the path as typed.
TEST(TypedPort, NamesBecomeTableRowsOrDevices) {
    const struct {
        const char* typed;
        int index;
        const char* device;
    } cases[] = {
        {"COM1", 0, ""},
        {"com2", 1, ""},
        {"  COM2\t", 1, ""},
        {"COM7", -1, "\\\\.\\COM7"},
        {"com12", -1, "\\\\.\\COM12"},
        {"\\\\.\\COM3", -1, "\\\\.\\COM3"},
        {"COM", -1, "COM"},
        {"COM0", -1, "COM0"},
        {"COM1x", -1, "COM1x"},
        {"", -1, ""},
        {"   ", -1, ""},
    };
    for (const auto& c : cases) {
        const TypedPort typed = ParseTypedPort(c.typed);
        EXPECT_EQ(typed.index, c.index) << '"' << c.typed << '"';
        EXPECT_EQ(typed.device, c.device) << '"' << c.typed << '"';
    }
}

// Every byte is one character, so every column lines up: Windows-1252 above
// 0x7F, a middle dot for control bytes and for the code page's holes.
TEST(ConsoleCodePage, EachByteIsOneCharacter) {
    const char bytes[] = {'A', '\x80', '\x81', '\x07', '\x7f', '\xe9', '\xff', ' '};
    const std::wstring wide = Cp1252ToWide(bytes, sizeof bytes);
    ASSERT_EQ(wide.size(), sizeof bytes);
    EXPECT_EQ(wide[0], L'A');
    EXPECT_EQ(wide[1], 0x20AC); // euro sign
    EXPECT_EQ(wide[2], 0x00B7); // undefined in the code page (no invisible C1 control)
    EXPECT_EQ(wide[3], 0x00B7); // BEL
    EXPECT_EQ(wide[4], 0x00B7); // DEL
    EXPECT_EQ(wide[5], 0x00E9);
    EXPECT_EQ(wide[6], 0x00FF);
    EXPECT_EQ(wide[7], L' ');
}

TEST(ConsoleCodePage, TypedCharactersBecomeTheStbsBytes) {
    const wchar_t typed[] = {L'a', 0x20AC, 0x00E9, 0x4E2D};
    EXPECT_EQ(WideToCp1252(typed, 4), std::string("a\x80\xe9?"));
    EXPECT_EQ(WideToCp1252(typed, 0), "");
}
