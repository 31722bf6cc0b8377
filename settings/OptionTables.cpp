// The six fixed option tables: what the settings dialog lists (label) and what
// the port receives (value). Lookups go by row position and never read the id
// (baud has no id 14: its last row is id 15).
#include "SettingCfg.h"

const OptionRow PortOptions[2] = {
    {0, "COM1", 1},
    {1, "COM2", 2},
};

const OptionRow BaudOptions[15] = {
    {0, "110", 110},      {1, "300", 300},        {2, "600", 600},        {3, "1200", 1200},
    {4, "2400", 2400},    {5, "4800", 4800},      {6, "9600", 9600},      {7, "14400", 14400},
    {8, "19200", 19200},  {9, "28800", 28800},    {10, "38400", 38400},   {11, "56000", 56000},
    {12, "57600", 57600}, {13, "115200", 115200}, {15, "256000", 256000},
};

const OptionRow DataBitsOptions[4] = {
    {0, "5", 5},
    {1, "6", 6},
    {2, "7", 7},
    {3, "8", 8},
};

// Parity codes as the port takes them (ParityCode).
const OptionRow ParityOptions[3] = {
    {0, "None", kParityNone},
    {1, "Odd", kParityOdd},
    {2, "Even", kParityEven},
};

// Stop-bits codes as the port takes them (StopBitsCode), not counts of stop bits.
const OptionRow StopBitsOptions[3] = {
    {0, "1", kStopBitsOne},
    {1, "1.5", kStopBitsOneAndHalf},
    {2, "2", kStopBitsTwo},
};

// The flow-control choice; the record turns it into the port's code
// (FlowCodeOfChoice).
const OptionRow FlowOptions[3] = {
    {0, "None", kFlowChoiceNone},
    {1, "XOn/XOff", kFlowChoiceXonXoff},
    {2, "Hardware", kFlowChoiceHardware},
};
