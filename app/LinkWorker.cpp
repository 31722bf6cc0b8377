// The worker thread's start-up: settings, wiring, port, capture file, then
// the receive loop until the frame stops it.

#include "MainFrame.h"
#include "serial/ReconnectingPort.h"
#include "settings/SettingCfg.h"

namespace {

// What became of the capture file, when there is something to say: another
// name, or no capture at all. The view has had the engine's trace line.
QString CaptureNote(const CaptureOutcome& outcome) {
    if (outcome.result == CaptureOutcome::Result::Opened) {
        return QString::fromStdString(outcome.message);
    }
    return QString::fromStdString(outcome.path + ": " + outcome.message +
                                  "; received bytes are not saved");
}

} // namespace

unsigned LinkWorkerProc(void* param) {
    auto* frame = static_cast<CMainFrame*>(param);

    CSettingCfg cfg;
    cfg.Load(); // without a readable file the defaults stay

    frame->m_link.SetView(&frame->m_terminal);
    frame->m_link.SetFilePrompt(&frame->m_prompt);
    // A damaged file is said once, here; later loads use the defaults quietly.
    if (!cfg.LoadProblem().empty()) {
        frame->m_link.Trace("\r\n<<SETTINGS>> %s", cfg.LoadProblem().c_str());
        frame->PostStatus(QString::fromStdString(cfg.LoadProblem()));
    }

    frame->m_line.UseSettings(cfg);
    frame->m_link.SetPort(&frame->m_portLine);
    frame->m_link.SetPortName(frame->m_port.DisplayName());
    frame->m_link.SetStatusHandler(
        [frame](const std::string& text) { frame->PostStatus(QString::fromStdString(text)); });

    // A port that does not open leaves the loop idle until "Connect" succeeds.
    frame->m_line.OpenPort(true);
    // Opened by the loop once the port is open, now or after "Connect": a
    // start whose port does not open leaves an earlier capture as it was.
    // A capture file that stops taking bytes (a full disk) is said in the
    // status bar, not among the STB's text.
    frame->m_link.Capture().SetNoticeHandler(
        [frame](const std::string& line) { frame->PostStatus(QString::fromStdString(line)); });
    frame->m_records.LoadLedgerSetting();
    frame->StartRecords();
    // The settings, the port, the image, the list, the report, the log and the ledger.
    const std::vector<NamedFile> others = frame->m_records.WrittenFiles("the capture file");
    frame->m_link.OpenCaptureOncePortOpens(CLineRecords::kCaptureName, others,
                                           [frame](const CaptureOutcome& outcome) {
                                               const QString note = CaptureNote(outcome);
                                               if (!note.isEmpty()) {
                                                   frame->PostStatus(note);
                                               }
                                           });
    frame->m_link.RunReceiveLoop();
    return 0;
}
