#include "LineWorker.h"

#include "link/engine/StbLink.h"
#include "link/records/BootReport.h"
#include "model/LineModel.h"
#include "model/LineRecords.h"
#include "model/PromptGate.h"
#include "serial/CommPort.h"
#include "settings/LedgerPlace.h"
#include "settings/SettingCfg.h"
#include "settings/SettingsDir.h"

namespace {

// The station's ledger when none is named, as the settings find it.
DefaultLedger StationLedger() {
    const LedgerPlace place = DefaultLedgerPlace();
    return {place.path, place.stationWide};
}

} // namespace

std::string CaptureNote(const CaptureOutcome& outcome) {
    if (outcome.result == CaptureOutcome::Result::Opened) {
        return outcome.message;
    }
    return outcome.path + ": " + outcome.message + "; received bytes are not saved";
}

void WireLineEvents(CCommPort& port, CStbLink& link, CLineModel& line, CPromptGate& prompt,
                    CBootReport& report) {
    port.SetLostHandler([&port, &line] { line.SetMessage(port.ErrorText()); });
    port.SetHoldersHandler([&line](const std::string& text) { line.SetMessage(text); });
    line.WatchForPortReturn();
    link.AddEventListener(&line);
    link.AddEventListener(&prompt);
    prompt.SetUnansweredHandler(
        [&report, &line](const std::string& why, const std::string& message) {
            report.NoteUnanswered(why);
            line.SetMessage(message);
        });
}

void RunLineWorker(const LineWorkerParts& parts) {
    CSettingCfg cfg;
    cfg.Load(); // without a readable file the defaults stay

    CStbLink& link = parts.link;
    link.SetView(&parts.view);
    link.SetFilePrompt(&parts.prompt);
    link.SetLedgerDefaults(StationLedger, SettingsDirectory());
    // A damaged file is said once, here; later loads use the defaults quietly.
    if (!cfg.LoadProblem().empty()) {
        link.Trace("\r\n<<SETTINGS>> %s", cfg.LoadProblem().c_str());
        parts.say(cfg.LoadProblem());
    }

    parts.line.UseSettings(cfg);
    link.SetPort(&parts.portLine);
    link.SetPortName(parts.port.DisplayName());
    link.SetStatusHandler(parts.say);

    // A port that does not open leaves the loop idle until "Connect" succeeds.
    parts.line.OpenPort(true);
    // A capture file that stops taking bytes (a full disk) is said in the
    // message row, not among the STB's text.
    link.Capture().SetNoticeHandler(parts.say);
    parts.records.LoadLedgerSetting();
    if (const std::string why = parts.records.Start(); !why.empty()) {
        parts.say(why);
    }
    // Opened by the loop once the port is open, now or after "Connect": a
    // start whose port does not open leaves an earlier capture as it was.
    // Its name must be none of the program's other files.
    const std::vector<NamedFile> others = parts.records.WrittenFiles("the capture file");
    const auto say = parts.say;
    link.OpenCaptureOncePortOpens(
        CLineRecords::kCaptureName, others, [say](const CaptureOutcome& outcome) {
            if (const std::string note = CaptureNote(outcome); !note.empty()) {
                say(note);
            }
        });
    link.RunReceiveLoop();
}
