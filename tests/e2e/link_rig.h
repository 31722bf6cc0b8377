#pragma once
// The PC side as the worker's start-up wires it: a real CCommPort on a
// device, the engine with a view and a file prompt, the receive loop on a
// thread of its own.

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/api/LinkHost.h"
#include "link/engine/StbLink.h"
#include "serial/CommPort.h"

// Keeps everything the engine shows; written by the worker, read by the test.
class RecordingView : public ITextSink {
public:
    void PutText(const char* text, int length) override;
    std::string Text() const;

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// Records every file request and answers from a queue of paths, each one
// chosen; with the queue empty it reports a stop.
class RecordingPrompt : public IFilePrompt {
public:
    FileAnswer RequestFile(const FileRequest& request) override;
    void AnswerWith(const std::string& path);
    std::vector<FileRequest> Requests() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_answers;
    std::vector<FileRequest> m_requests;
};

class LinkRig {
public:
    // The engine's capture file goes to capturePath.
    LinkRig(ITextSink& view, std::string capturePath);
    ~LinkRig(); // stops the loop if it still runs
    LinkRig(const LinkRig&) = delete;
    LinkRig& operator=(const LinkRig&) = delete;

    // Opens the port on device (115200 8N1, the defaults) and wires the
    // engine. False, with the port's reason in *error, when it does not open.
    bool Open(const std::string& device, std::string* error);
    void StartLoop();
    // True once the port has closed by itself (its device hung up) within timeout.
    bool WaitUntilPortClosed(std::chrono::milliseconds timeout) const;
    // RequestStop, close the port, join the worker. Safe to call twice.
    void Stop();

    CStbLink link;
    CCommPort port;
    RecordingPrompt prompt;

private:
    ITextSink& m_view;
    std::string m_capturePath;
    std::thread m_worker;
};
