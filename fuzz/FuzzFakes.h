#pragma once
// The engine's port and view for the handler harnesses: no device, no
// threads. Both touch every byte they are given, so a handler that hands out
// bytes from outside a buffer is caught by ASan at that moment.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "link/api/LinkHost.h"
#include "link/api/LinkTypes.h"

// Reads give nothing (the harness hands the handler its bytes itself). Each
// write is copied and then shown to check, which sees it while the engine's
// state (its image, say) is the one the write was made from.
class CheckingPort : public ILinkPort {
public:
    uint32_t Read(void* /*buffer*/, uint32_t /*max*/) override { return 0; }
    WriteResult Write(const void* buffer, uint32_t length) override {
        const auto* from = static_cast<const uint8_t*>(buffer);
        m_copy.assign(from, from + length);
        if (check) {
            check(from, length);
        }
        return {length, WriteResult::Fault::None, 0};
    }
    void Purge() override {}
    int WaitForInput(int /*timeoutMs*/, int /*wakeFd*/) override { return 0; }
    bool IsOpen() const override { return true; }
    std::string ErrorText() const override { return {}; }

    std::function<void(const uint8_t* from, uint32_t length)> check;

private:
    std::vector<uint8_t> m_copy;
};

// An STX always opens a frame, and no trace line holds one, so an STX that
// reaches the view is part of a frame shown as console text.
class CheckingSink : public ITextSink {
public:
    void PutText(const char* text, int length) override {
        for (int i = 0; i < length; ++i) {
            FUZZ_CHECK(static_cast<uint8_t>(text[i]) != frame::kStx);
        }
    }
};
