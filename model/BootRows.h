#pragma once
// The two status rows that follow the boxes on the line, as every window
// shows them:
//   the image served last ("Image: boot.sdl, 536 bytes, 36 segments, sha256
//   0123456789ab", "Image changed: ...", or "No STB served yet"), or in
//   serial-number and erase mode what the last box got instead;
//   the boot's progress (link/records/BootProgress.h), empty in those modes.
//
// It is the engine's listener for them (on the worker) and decides when they
// are drawn again: a new image, or a boot that begins or ends, at once; the
// counts in between at most once every kRepaintInterval, because a boot
// asks for hundreds of segments a second. A front end is asked through one
// handler (any thread; not again until it has taken the request) and answers
// on its own thread with TakeRepaint: draw Rows() now, or ask again after the
// wait given (one single-shot timer, armed only while a change waits, so a
// quiet line costs no wake-ups).

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "link/api/LinkEvents.h"
#include "link/records/BootProgress.h"

class CBootRows : public ILinkEvents {
public:
    static constexpr std::chrono::milliseconds kRepaintInterval{250};
    static constexpr const char* kNoStbYet = "No STB served yet";
    using Clock = CRepaintGate::Clock;

    struct Texts {
        std::string image;
        std::string boot;
    };

    CBootRows();
    CBootRows(const CBootRows&) = delete;
    CBootRows& operator=(const CBootRows&) = delete;

    // Set before the engine runs.
    void SetRepaintHandler(std::function<void()> handler) { m_onRepaint = std::move(handler); }
    CBootProgress& Progress() { return m_progress; }

    // Front end thread, after the handler: true when the rows are to be drawn
    // now; false when the change waits, and *wait says for how long (then
    // call again with heldBackEnded, which draws).
    bool TakeRepaint(Clock::time_point now, Clock::duration* wait, bool heldBackEnded = false);
    Texts Rows() const;
    // What the image row shows instead of the image while serial numbers or
    // erases are given; empty: the image. True when it changed (draw again).
    bool SetSerialRow(const std::string& text);

    // One line for the image: "boot.sdl, 536 bytes, 36 segments, sha256 0123456789ab".
    static std::string DescribeImage(const ImageIdentity& image);

    void OnFrame(LinkMode mode, const FrameEvent& event, const uint8_t* bytes) override {
        m_progress.OnFrame(mode, event, bytes);
    }
    void OnRecovery() override { m_progress.OnRecovery(); }
    void OnWrite(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                 const WriteResult& result) override {
        m_progress.OnWrite(kind, bytes, length, result);
    }
    void OnImage(const ImageIdentity& image, bool changed) override;
    void OnPortEvent(PortEventKind kind, const std::string& detail) override {
        m_progress.OnPortEvent(kind, detail);
    }

private:
    void RequestRepaint(bool urgent);

    std::function<void()> m_onRepaint;
    CBootProgress m_progress;
    mutable std::mutex m_mutex; // guards the three fields below
    std::string m_imageText;
    bool m_imageChanged = false;
    std::string m_serialRow;
    std::atomic<bool> m_asked{false}; // the front end was asked and has not taken it yet
    std::atomic<bool> m_urgent{false};
    CRepaintGate m_gate{kRepaintInterval}; // front end thread only
};
