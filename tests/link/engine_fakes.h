#pragma once
// Recording stand-ins for the engine's port, text sink and file prompt.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "link/api/LinkHost.h"
#include "link/engine/StbLink.h"
#include "link/platform/WakeEvent.h"

// Bytes "from the STB" wait in a queue with an event that is set while it
// holds any, so the engine's loop can really wait on them, beside its own wake-up.
// Everything the engine does to the port is logged in order: "P" for a purge,
// the hex bytes of each write.
class FakePort : public ILinkPort {
public:
    void Feed(const std::vector<uint8_t>& bytes) {
        std::lock_guard lock(m_mutex);
        m_queue.insert(m_queue.end(), bytes.begin(), bytes.end());
        if (!m_queue.empty()) {
            m_ready.Signal();
        }
    }
    void Feed(const std::string& text) { Feed(std::vector<uint8_t>(text.begin(), text.end())); }

    uint32_t Read(void* buffer, uint32_t max) override {
        if (!m_open || max == 0) {
            return 0;
        }
        std::lock_guard lock(m_mutex);
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(max, m_queue.size()));
        std::copy_n(m_queue.begin(), n, static_cast<uint8_t*>(buffer));
        m_queue.erase(m_queue.begin(), m_queue.begin() + n);
        if (m_queue.empty()) {
            m_ready.Clear();
        }
        return n;
    }
    WriteResult Write(const void* buffer, uint32_t length) override {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            return {0, WriteResult::Fault::Closed, 0};
        }
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        const uint32_t taken = m_refuse ? std::min(length, m_refuseTake) : length;
        m_written.insert(m_written.end(), bytes, bytes + taken);
        m_log += Hex(bytes, taken) + "|";
        if (taken < length || (m_refuse && length > 0)) {
            return {taken, m_refuseFault, 0};
        }
        return {taken, WriteResult::Fault::None, 0};
    }
    // From now on every write takes at most `take` bytes and fails with fault.
    void RefuseWrites(uint32_t take, WriteResult::Fault fault) {
        std::lock_guard lock(m_mutex);
        m_refuse = true;
        m_refuseTake = take;
        m_refuseFault = fault;
    }
    void Purge() override {
        std::lock_guard lock(m_mutex);
        m_log += "P|";
        ++m_purges;
        m_queue.clear();
        m_ready.Clear();
    }
    int WaitForInput(int timeoutMs, WakeHandle wake) override {
        {
            std::lock_guard lock(m_mutex);
            ++m_waits;
        }
        const WakeHandle events[2] = {m_ready.Handle(), wake};
        return WaitForAnyWake(events, 2, timeoutMs) == 0 ? 1 : 0;
    }
    void AbortWrites() override { m_aborts.fetch_add(1); }
    bool IsOpen() const override { return m_open.load(); }
    std::string ErrorText() const override { return "fake port"; }

    std::string Log() const {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    std::vector<uint8_t> Written() const {
        std::lock_guard lock(m_mutex);
        return m_written;
    }
    int Waits() const {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }
    int Purges() const {
        std::lock_guard lock(m_mutex);
        return m_purges;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_log.clear();
        m_written.clear();
    }

    static std::string Hex(const uint8_t* bytes, size_t length) {
        std::string out;
        char two[4];
        for (size_t i = 0; i < length; ++i) {
            std::snprintf(two, sizeof two, "%02X", bytes[i]);
            out += two;
        }
        return out;
    }

    int Aborts() const { return m_aborts.load(); }

    std::atomic<bool> m_open{true}; // the worker reads it while the test changes it

private:
    mutable std::mutex m_mutex;
    std::deque<uint8_t> m_queue;
    CWakeEvent m_ready; // set while m_queue holds bytes
    std::string m_log;
    std::vector<uint8_t> m_written;
    int m_waits = 0;
    int m_purges = 0;
    std::atomic<int> m_aborts{0};
    bool m_refuse = false;
    uint32_t m_refuseTake = 0;
    WriteResult::Fault m_refuseFault = WriteResult::Fault::None;
};

class RecordingSink : public ITextSink {
public:
    void PutText(const char* text, int length) override {
        if (length > 0) {
            std::lock_guard lock(m_mutex);
            m_text.append(text, static_cast<size_t>(length));
        }
    }
    std::string Text() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_text.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// Answers each file request from a script: a path to choose, "" to cancel;
// once the script is used up it reports a stop.
class ScriptedPrompt : public IFilePrompt {
public:
    FileAnswer RequestFile(const FileRequest& request) override {
        requests.push_back(request);
        if (whileAsked) {
            whileAsked(); // the user takes their time
        }
        if (m_next >= script.size()) {
            return FileAnswer::Stopping();
        }
        const std::string& choice = script[m_next++];
        return choice.empty() ? FileAnswer::Cancelled() : FileAnswer::Chosen(choice);
    }
    std::vector<std::string> script;
    std::vector<FileRequest> requests;
    std::function<void()> whileAsked;

private:
    size_t m_next = 0;
};
