#pragma once
// Recording stand-ins for the engine's port, text sink and file prompt.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "link/LinkHost.h"
#include "link/StbLink.h"

// Bytes "from the STB" go through a pipe, so the engine's loop can really wait on them.
// Everything the engine does to the port is logged in order: "P" for a purge,
// the hex bytes of each write.
class FakePort : public ILinkPort {
public:
    FakePort() {
        if (pipe2(m_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            m_pipe[0] = m_pipe[1] = -1;
        }
    }
    ~FakePort() override {
        close(m_pipe[0]);
        close(m_pipe[1]);
    }

    void Feed(const std::vector<uint8_t>& bytes) {
        if (!bytes.empty()) {
            [[maybe_unused]] ssize_t n = write(m_pipe[1], bytes.data(), bytes.size());
        }
    }
    void Feed(const std::string& text) { Feed(std::vector<uint8_t>(text.begin(), text.end())); }

    uint32_t Read(void* buffer, uint32_t max) override {
        if (!m_open || max == 0) {
            return 0;
        }
        const ssize_t n = read(m_pipe[0], buffer, max);
        return n > 0 ? static_cast<uint32_t>(n) : 0;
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
        uint8_t sink[256];
        while (read(m_pipe[0], sink, sizeof sink) > 0) {
        }
    }
    int WaitForInput(int timeoutMs, int wakeFd) override {
        {
            std::lock_guard lock(m_mutex);
            ++m_waits;
        }
        pollfd fds[2] = {{m_pipe[0], POLLIN, 0}, {wakeFd, POLLIN, 0}};
        poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
        return (fds[0].revents & POLLIN) != 0 ? 1 : 0;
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
    int m_pipe[2];
    mutable std::mutex m_mutex;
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
        if (m_next >= script.size()) {
            return FileAnswer::Stopping();
        }
        const std::string& choice = script[m_next++];
        return choice.empty() ? FileAnswer::Cancelled() : FileAnswer::Chosen(choice);
    }
    std::vector<std::string> script;
    std::vector<FileRequest> requests;

private:
    size_t m_next = 0;
};
