// The worker thread's start-up: settings, wiring, port, capture file, then
// the receive loop until the window stops it.

#include "MainWnd.h"
#include "settings/SettingCfg.h"

namespace {

constexpr const char* kCaptureName = "dvkovadbg.bin";

// What became of the capture file, when there is something to say: another
// name, or no capture at all. The view has had the engine's trace line.
std::string CaptureNote(const CaptureOutcome& outcome) {
    if (outcome.result == CaptureOutcome::Result::Opened) {
        return outcome.message;
    }
    return outcome.path + ": " + outcome.message + "; received bytes are not saved";
}

} // namespace

unsigned LinkThreadProc(CMainWnd* wnd) {
    CSettingCfg cfg;
    cfg.Load(); // without a readable file the defaults stay

    wnd->m_link.SetView(&wnd->m_terminal);
    wnd->m_link.SetFilePrompt(&wnd->m_prompt);
    // A damaged file is said once, here; later loads use the defaults quietly.
    if (!cfg.LoadProblem().empty()) {
        wnd->m_link.Trace("\r\n<<SETTINGS>> %s", cfg.LoadProblem().c_str());
        wnd->PostStatus(cfg.LoadProblem());
    }

    wnd->m_line.UseSettings(cfg);
    wnd->m_link.SetPort(&wnd->m_portLine);
    wnd->m_link.SetPortName(wnd->m_port.DisplayName());
    wnd->m_link.SetStatusHandler([wnd](const std::string& text) { wnd->PostStatus(text); });

    // A port that does not open leaves the loop idle until "Connect" succeeds.
    wnd->m_line.OpenPort(true);
    // A capture file that stops taking bytes (a full disk) is said in the
    // status row, not among the STB's text.
    wnd->m_link.Capture().SetNoticeHandler(
        [wnd](const std::string& line) { wnd->PostStatus(line); });
    wnd->LoadLedgerSetting();
    wnd->StartRecords(kCaptureName);
    const std::vector<NamedFile> others = wnd->WrittenFiles("the capture file");
    wnd->m_link.OpenCaptureOncePortOpens(kCaptureName, others,
                                         [wnd](const CaptureOutcome& outcome) {
                                             const std::string note = CaptureNote(outcome);
                                             if (!note.empty()) {
                                                 wnd->PostStatus(note);
                                             }
                                         });
    wnd->m_link.RunReceiveLoop();
    return 0;
}
