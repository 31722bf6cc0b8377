// What the engine tells its listeners: every frame, text run, damaged frame,
// recovery, purge and answer, in the order they happen on the line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "link/api/LinkEvents.h"
#include "support/TempDir.h"

namespace {

const char* KindName(AnswerKind kind) {
    switch (kind) {
    case AnswerKind::StartAck:
        return "ack";
    case AnswerKind::TimeReply:
        return "time";
    case AnswerKind::ImageBytes:
        return "image";
    case AnswerKind::ImageBytesUnasked:
        return "image-unasked";
    case AnswerKind::SerialData:
        return "serial-data";
    case AnswerKind::EraseData:
        return "erase-data";
    case AnswerKind::TypedKeys:
        return "keys";
    }
    return "?";
}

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
    void OnWrite(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                 const WriteResult& result) override {
        // The time reply's bytes change with the clock.
        const std::string shown = kind == AnswerKind::TimeReply ? "" : FakePort::Hex(bytes, length);
        Add(std::string("write:") + KindName(kind) + ":" + shown + ":" +
            std::to_string(result.written) + "/" + std::to_string(length));
    }
    void OnSerialRecord(const std::string& record, size_t ordinal, size_t total) override {
        Add("serial:" + record + ":" + std::to_string(ordinal) + "/" + std::to_string(total));
    }
    std::string log;

private:
    void Add(const std::string& entry) { log += (log.empty() ? "" : " ") + entry; }
};

class LinkEvents : public EngineTest {
protected:
    void SetUp() override {
        UseImage();
        link.AddEventListener(&listener);
    }
    void Arrive(const Bytes& bytes) { ASSERT_EQ(Pass(bytes), bytes.size()); }

    RecordingListener listener;
};

TEST_F(LinkEvents, ABootIsToldFrameByFrameWithItsAnswers) {
    Arrive({'h', 'i', 0x02, 0x01, 0x03});
    Arrive({0x02, 0x03, 0x03});
    Arrive({0x02, 0x02, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03});
    EXPECT_EQ(listener.log, "text:hi frame0:020103 purge0 write:ack:02010A03:4/4 frame0:020303 "
                            "write:time::8/8 frame0:020203000200000003 write:image:A1A2A3:3/3");
}

// A damaged frame is told before its recovery, and the recovery's purge and
// answer after it; a write the port refused is told with what it took.
TEST_F(LinkEvents, ADamagedFrameAndARefusedWriteAreTold) {
    Arrive({0x02, 0x01, 0x03});
    listener.log.clear();
    port.RefuseWrites(1, WriteResult::Fault::TimedOut);
    Arrive({0x02, 0x07, 0x03});
    EXPECT_EQ(listener.log, "damaged:020703 recovery purge0 write:time::1/8") << sink.Text();
}

// After a time request the recovery sends the next segment unasked: told as
// such, not as bytes the STB asked for.
TEST_F(LinkEvents, TheRecoverysUnaskedSegmentIsToldByItsKind) {
    Arrive({0x02, 0x01, 0x03});
    Arrive({0x02, 0x03, 0x03});
    listener.log.clear();
    Arrive({0x02, 0x07, 0x03});
    EXPECT_EQ(listener.log, "damaged:020703 recovery purge0 write:image-unasked:11:1/1")
        << sink.Text();
}

} // namespace
