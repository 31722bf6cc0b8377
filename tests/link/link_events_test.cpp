// What the engine tells its listeners: every frame, text run, damaged frame,
// recovery, purge and answer, in the order they happen on the line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fakes.h"
#include "link/LinkEvents.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kImage = {0x11, 0x03, 0xA1, 0xA2, 0xA3, 0x22, 0x02, 0xB1, 0xB2, 0x33, 0x00, 0x04, 0xC1,
                      0xC2, 0xC3, 0xC4, 0xD1, 0xD2, 0x33, 0x00, 0x02, 0xE1, 0xE2, 0xF1, 0xF2};

// Each event as a short tag, so a whole exchange reads as one string.
class RecordingListener : public ILinkEvents {
public:
    void OnFrame(LinkMode mode, const FrameEvent& event, const uint8_t* bytes) override {
        Add("frame" + std::to_string(mode) + ":" + FakePort::Hex(bytes, event.length));
    }
    void OnText(const uint8_t* text, uint32_t length) override {
        Add("text:" + std::string(reinterpret_cast<const char*>(text), length));
    }
    void OnDamaged(LinkMode, const uint8_t* bytes, uint32_t count, NotFrameReason) override {
        Add("damaged:" + FakePort::Hex(bytes, count));
    }
    void OnRecovery() override { Add("recovery"); }
    void OnPurge(uint32_t drained) override { Add("purge" + std::to_string(drained)); }
    void OnWrite(const uint8_t*, uint32_t length, const char* what,
                 const WriteResult& result) override {
        Add(std::string("write:") + what + ":" + std::to_string(result.written) + "/" +
            std::to_string(length));
    }
    void OnSerialRecord(const std::string& record, size_t ordinal, size_t total) override {
        Add("serial:" + record + ":" + std::to_string(ordinal) + "/" + std::to_string(total));
    }
    std::string log;

private:
    void Add(const std::string& entry) { log += (log.empty() ? "" : " ") + entry; }
};

class LinkEvents : public ::testing::Test {
protected:
    void SetUp() override {
        link.SetPort(&port);
        link.SetView(&sink);
        link.SetFileBar(&prompt);
        link.SetImagePath(dir.WriteFile("boot.sdl", kImage));
        link.AddEventListener(&listener);
    }
    void Arrive(const Bytes& bytes) {
        link.NoteBytesArrived();
        const auto length = static_cast<uint32_t>(bytes.size());
        const uint32_t pos = link.Mode() == kLinkModeSerial
                                 ? link.HandleSerialFrames(bytes.data(), length)
                                 : link.HandleDownloadFrames(bytes.data(), length);
        ASSERT_EQ(pos, length);
    }

    TempDir dir;
    FakePort port;
    RecordingSink sink;
    CStbLink link;
    ScriptedPrompt prompt;
    RecordingListener listener;
};

TEST_F(LinkEvents, ABootIsToldFrameByFrameWithItsAnswers) {
    Arrive({'h', 'i', 0x02, 0x01, 0x03});
    Arrive({0x02, 0x03, 0x03});
    Arrive({0x02, 0x02, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03});
    EXPECT_EQ(listener.log,
              "text:hi frame0:020103 purge0 write:start acknowledgement:4/4 frame0:020303 "
              "write:TIME_REQUEST:8/8 frame0:020203000200000003 "
              "write:DATA_REQUEST off = 2;len=3:3/3");
}

// A damaged frame is told before its recovery, and the recovery's purge and
// answer after it; a write the port refused is told with what it took.
TEST_F(LinkEvents, ADamagedFrameAndARefusedWriteAreTold) {
    Arrive({0x02, 0x01, 0x03});
    listener.log.clear();
    port.RefuseWrites(1, WriteResult::Fault::TimedOut);
    Arrive({0x02, 0x07, 0x03});
    EXPECT_EQ(listener.log, "damaged:020703 recovery purge0 write:TIME_REQUEST:1/8") << sink.Text();
}

} // namespace
