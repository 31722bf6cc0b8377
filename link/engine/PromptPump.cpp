// The line while the file prompt waits: the user may take minutes to choose a
// file, and a UART whose bytes are not read overruns and loses them. So the
// prompt is asked on a thread of its own while the worker goes on reading the
// port into the capture file and showing the console text. Frames that arrive
// meanwhile are kept, with whatever may still become one, and judged in
// order once the prompt is answered (see ReadPort). When the answer leads to
// an acknowledgement, its purge drops them: the STB sent them before it, and
// repeated start frames must not each get an acknowledgement of their own.

#include <thread>

#include "DownloadScanner.h"
#include "SerialScanner.h"
#include "StbLink.h"

FileAnswer CStbLink::AskWhileReading(const FileRequest& request) {
    FileAnswer answer = FileAnswer::Stopping();
    m_promptDone.Clear();
    std::thread asker([&] {
        answer = m_pFilePrompt->RequestFile(request);
        m_promptDone.Signal();
    });
    PumpDuringPrompt();
    asker.join();
    return answer;
}

void CStbLink::PumpDuringPrompt() {
    std::vector<uint8_t> pending = std::move(m_backlog);
    m_backlog.clear();
    std::vector<uint8_t> kept;
    while (!m_promptDone.Wait(0)) {
        uint8_t bytes[4096];
        const uint32_t n = m_pPort != nullptr ? m_pPort->Read(bytes, sizeof bytes) : 0;
        if (n > 0) {
            CaptureBytes(bytes, n);
            m_lastRxTime = Now();
            if (!m_passCut) {
                // The bytes of this pass behind the frame being answered came
                // first: they are shown (or kept) before these. A prompt
                // answered before anything arrives leaves the pass alone.
                m_passCut = true;
                pending.insert(pending.begin(), m_passData + m_frameEnd, m_passData + m_passLength);
            }
            pending.insert(pending.end(), bytes, bytes + n);
            ShowDecided(pending, kept);
        } else if (m_pPort == nullptr) {
            (void)m_promptDone.Wait(-1);
        } else if (m_pPort->WaitForInput(-1, m_promptDone.Handle()) < 0) {
            const std::string why = m_pPort->ErrorText();
            Trace("\r\n<<PORT LOST>> %s", why.c_str());
            m_portWasOpen = false;
            Tell([&](ILinkEvents& l) { l.OnPortEvent(PortEventKind::Lost, why); });
        }
    }
    if (kept.size() > kMaxPromptFrames) {
        Trace("\r\n<<PROMPT>> %u bytes of frames that came while the prompt waited are not "
              "answered (kept in the capture file)",
              static_cast<unsigned>(kept.size() - kMaxPromptFrames));
        kept.resize(kMaxPromptFrames);
    }
    kept.insert(kept.end(), pending.begin(), pending.end());
    m_backlog = std::move(kept);
}

// Shows the console text at the front of pending and moves the frames (whole
// or damaged) to kept, up to what the bytes cannot decide yet; a stray STX is
// dropped, as the handlers drop it. Frames are kept whole, so scanning them
// again later finds the same frames.
void CStbLink::ShowDecided(std::vector<uint8_t>& pending, std::vector<uint8_t>& kept) {
    const auto length = static_cast<uint32_t>(pending.size());
    const uint8_t* data = pending.data();
    uint32_t pos = 0;
    while (pos < length) {
        const FrameEvent event = Mode() == kLinkModeSerial
                                     ? ScanSerial(data, length, pos, false, EraseKey() != 0)
                                     : ScanDownload(data, length, pos, false);
        if (event.kind == FrameEventKind::NeedMore) {
            break;
        }
        if (event.kind == FrameEventKind::Text) {
            ShowText(data + pos, event.length);
        } else if (event.kind == FrameEventKind::Frame || event.Damaged()) {
            if (kept.size() <= kMaxPromptFrames) {
                kept.insert(kept.end(), data + pos, data + pos + event.length);
            }
        }
        pos += event.length;
    }
    pending.erase(pending.begin(), pending.begin() + pos);
}
