// The worker thread: the line's start-up and receive loop (model/LineWorker.h),
// with what it says shown in the status bar.

#include "MainFrame.h"
#include "model/LineWorker.h"
#include "serial/ReconnectingPort.h"

unsigned LinkWorkerProc(void* param) {
    auto* frame = static_cast<CMainFrame*>(param);
    RunLineWorker({frame->m_link, frame->m_line, frame->m_records, frame->m_port, frame->m_portLine,
                   frame->m_terminal, frame->m_prompt, [frame](const std::string& text) {
                       frame->PostStatus(QString::fromStdString(text));
                   }});
    return 0;
}
