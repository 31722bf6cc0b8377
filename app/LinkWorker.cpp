// The worker thread's start-up: settings, wiring, port, capture file, then
// the receive loop until the frame stops it.

#include "MainFrame.h"
#include "settings/SettingCfg.h"

unsigned LinkWorkerProc(void* param) {
    auto* frame = static_cast<CMainFrame*>(param);

    CSettingCfg cfg;
    cfg.Load(); // without a readable file the defaults stay

    frame->m_link.SetView(&frame->m_terminal);
    frame->m_link.SetFileBar(&frame->m_wndFileBar);

    frame->GiveLineSettings(cfg);
    frame->m_link.SetPort(&frame->m_port);
    frame->m_link.SetPortName(frame->m_port.DisplayName());
    frame->m_link.SetStatusHandler(
        [frame](const std::string& text) { frame->PostStatus(QString::fromStdString(text)); });

    // A port that does not open leaves the loop idle until "Connect" succeeds.
    if (frame->m_port.Open() == 0) {
        frame->PostStatus(QString::fromStdString(frame->m_port.ErrorText()));
    }
    frame->m_link.OpenCapture("dvkovadbg.bin");
    frame->m_link.RunReceiveLoop();
    return 0;
}
