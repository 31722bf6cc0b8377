// The resource compiler's numbers (ResourceIds.h, plain #defines) are the
// program's own (res/Resource.h): a number changed on one side only stops
// the build. The program's numbers are taken before the #defines exist.

#include "Res.h"

namespace {
// Entries are compared with kCompilers by position, so both lists must keep the same order. A
// number added to both headers is checked only once it stands at the same place in both lists.
constexpr int kOurs[] = {res::IDR_MAINFRAME,
                         res::IDD_ABOUTBOX,
                         res::IDD_COM_SETTINGS,
                         res::ID_SETTING_ERASE_KEY,
                         res::ID_SETTING_COM_PORT,
                         res::ID_SETTING_CONNECT,
                         res::ID_SETTING_DOWNLOAD_SERIAL_NO,
                         res::ID_SETTING_PROTOCOL_LOG,
                         res::ID_SETTING_SEND_KEYS,
                         res::ID_SETTING_SERIAL_LEDGER,
                         res::ID_APP_ABOUT,
                         res::ID_APP_EXIT,
                         res::IDC_OPEN_FILE,
                         res::IDC_PATH,
                         res::IDC_BAUD,
                         res::IDC_PORT,
                         res::IDC_DATA_BITS,
                         res::IDC_PARITY,
                         res::IDC_STOP_BITS,
                         res::IDC_FLOW};
} // namespace

#include "ResourceIds.h"

namespace {
// From here on the preprocessor turns each of these names into its number. A qualified name such
// as res::IDC_PATH would become res::1001 and not compile, so kOurs has to stay above the include
// of ResourceIds.h.
constexpr int kCompilers[] = {IDR_MAINFRAME,
                              IDD_ABOUTBOX,
                              IDD_COM_SETTINGS,
                              ID_SETTING_ERASE_KEY,
                              ID_SETTING_COM_PORT,
                              ID_SETTING_CONNECT,
                              ID_SETTING_DOWNLOAD_SERIAL_NO,
                              ID_SETTING_PROTOCOL_LOG,
                              ID_SETTING_SEND_KEYS,
                              ID_SETTING_SERIAL_LEDGER,
                              ID_APP_ABOUT,
                              ID_APP_EXIT,
                              IDC_OPEN_FILE,
                              IDC_PATH,
                              IDC_BAUD,
                              IDC_PORT,
                              IDC_DATA_BITS,
                              IDC_PARITY,
                              IDC_STOP_BITS,
                              IDC_FLOW};

// Runs in the compiler. Were kCompilers the shorter list, the loop would index past its end, which
// a constant expression may not do, so that stops the build too.
constexpr bool Same() {
    for (size_t i = 0; i < sizeof kOurs / sizeof kOurs[0]; ++i) {
        if (kOurs[i] != kCompilers[i]) {
            return false;
        }
    }
    // Catches the opposite case: extra entries at the end of kCompilers, which the loop never
    // reaches.
    return sizeof kOurs == sizeof kCompilers;
}
static_assert(Same(), "winapp/ResourceIds.h and res/Resource.h disagree on a number");
} // namespace
