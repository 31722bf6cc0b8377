// The worker thread: the line's start-up and receive loop (model/LineWorker.h),
// with what it says shown in the message row.

#include "MainWnd.h"
#include "model/LineWorker.h"

unsigned LinkThreadProc(CMainWnd* wnd) {
    RunLineWorker({wnd->m_link, wnd->m_line, wnd->m_records, wnd->m_port, wnd->m_portLine,
                   wnd->m_terminal, wnd->m_prompt,
                   [wnd](const std::string& text) { wnd->PostStatus(text); }});
    return 0;
}
