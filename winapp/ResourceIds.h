/* The resource numbers as the resource compiler (windres) reads them: plain
   #defines. They are res/Resource.h's numbers; ResourceCheck.cpp makes sure
   the two agree. */
#pragma once

#define IDR_MAINFRAME 128
#define IDD_ABOUTBOX 100
#define IDD_COM_SETTINGS 102
#define IDD_LEDGER 103
#define ID_SETTING_ERASE_KEY 140
#define ID_SETTING_COM_PORT 32771
#define ID_SETTING_CONNECT 32772
#define ID_SETTING_DOWNLOAD_SERIAL_NO 32780
#define ID_SETTING_PROTOCOL_LOG 32790
#define ID_SETTING_SEND_KEYS 32791
#define ID_SETTING_SERIAL_LEDGER 32792
#define ID_APP_ABOUT 57664
#define ID_APP_EXIT 57665
#define IDC_OPEN_FILE 1000
#define IDC_PATH 1001
#define IDC_BAUD 1002
#define IDC_PORT 1003
#define IDC_DATA_BITS 1004
#define IDC_PARITY 1005
#define IDC_STOP_BITS 1006
#define IDC_FLOW 1007
#define IDC_FLOW_NOTE 1008
#define IDC_LEDGER 1009
#define IDC_LEDGER_NOTE 1010
