// Every byte the STB sends is kept and every request gets one answer, end to
// end: the engine's receive loop on a real CCommPort over a pseudo-terminal,
// and the test playing a scripted STB on the master side.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "TestImage.h"
#include "link_rig.h"
#include "support/FileContents.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

const Bytes kStart = {0x02, 0x01, 0x03};
const Bytes kStartAck = {0x02, 0x01, 0x0A, 0x03};
const Bytes kTime = {0x02, 0x03, 0x03};

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The STB's data request (the simulator's library has one with other arguments).
Bytes Request(uint32_t offset, uint32_t length) {
    return DataRequestFrame(offset, length, 0x03);
}

// A loader image that reaches past offset 0x30000.
Bytes BigImage() {
    TestImageRecipe recipe;
    recipe.blocks = 4;
    recipe.dataSize = 60000;
    return MakeTestImage(recipe);
}

// A prompt that holds the engine's request until the test answers it.
class HeldPrompt : public IFilePrompt {
public:
    FileAnswer RequestFile(const FileRequest& /*request*/) override {
        std::unique_lock lock(m_mutex);
        m_asked = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_answer.has_value(); });
        return *m_answer;
    }
    bool Asked() {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    void Answer(FileAnswer answer) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_asked = false;
    std::optional<FileAnswer> m_answer;
};

class LineBytes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        image = BigImage();
        imagePath = dir.WriteFile("boot.sdl", image);
        std::string error;
        ASSERT_TRUE(rig.Open(pty.SlavePath(), &error)) << error;
        rig.link.SetImagePath(imagePath);
    }
    void TearDown() override {
        held.Answer(FileAnswer::Stopping()); // a prompt still waiting gives up
        rig.Stop();
    }

    // Start frame and time request, each answered.
    void Boot() {
        ASSERT_TRUE(pty.Write(kStart));
        ASSERT_EQ(pty.Read(4), kStartAck);
        ASSERT_TRUE(pty.Write(kTime));
        ASSERT_EQ(pty.Read(8).size(), 8u);
    }
    // The next answer on the line is exactly the one to a data request for
    // length bytes at offset: nothing was sent before it.
    void ExpectNextAnswerIsData(uint32_t offset, uint32_t length) {
        ASSERT_TRUE(pty.Write(Request(offset, length)));
        EXPECT_EQ(pty.Read(length), Bytes(image.begin() + offset, image.begin() + offset + length));
    }
    Bytes Capture() const { return ReadBytes(capturePath); }

    TempDir dir;
    PtyPair pty;
    RecordingView view;
    std::string capturePath = dir.Path() + "/dvkovadbg.bin";
    LinkRig rig{view, capturePath};
    HeldPrompt held;
    Bytes image;
    std::string imagePath;
};

// A start frame and then, in the same burst, far more console text than a
// read takes: the purge before the acknowledgement reads it all out first.
TEST_F(LineBytes, ABurstAfterTheStartFrameIsAllCapturedAndShown) {
    rig.StartLoop();
    std::string text;
    for (int line = 0; line < 250; ++line) {
        std::string row = "console line " + std::to_string(line) + " ";
        row.resize(68, '.');
        text += row + "\r\n";
    }
    ASSERT_EQ(text.size(), 17500u);
    const Bytes burst = kStart + ToBytes(text);
    ASSERT_TRUE(pty.Write(burst));
    EXPECT_EQ(pty.Read(4), kStartAck);
    ASSERT_TRUE(WaitFor([&] { return view.Text().find(text) != std::string::npos; }))
        << "every line on the screen, in order; shown " << view.Text().size() << " bytes";
    EXPECT_TRUE(WaitFor([&] { return Capture() == burst; })) << Capture().size() << " bytes";
}

// A cut frame right before the whole one: the whole one is answered once,
// and the next answer on the line is the next request's.
TEST_F(LineBytes, ACutFrameBeforeAWholeOneGetsOneAnswer) {
    rig.StartLoop();
    ASSERT_TRUE(pty.Write(Bytes{0x02, 0x01} + kStart));
    EXPECT_EQ(pty.Read(4), kStartAck) << "half a start frame, then a whole one";
    ASSERT_TRUE(pty.Write(kTime));
    ASSERT_EQ(pty.Read(8).size(), 8u);

    const Bytes request = Request(0, 1);
    ASSERT_TRUE(pty.Write(Bytes(request.begin(), request.end() - 1) + request));
    EXPECT_EQ(pty.Read(1), Bytes{image[0]}) << "8 bytes of a request, then the whole one";
    ExpectNextAnswerIsData(1, 3);

    // 02 78, then a request whose offset's third byte is an ETX.
    ASSERT_TRUE(pty.Write(Bytes{0x02, 0x78} + Request(0x30000, 2)));
    EXPECT_EQ(pty.Read(2), Bytes(image.begin() + 0x30000, image.begin() + 0x30002));
    ExpectNextAnswerIsData(4, 2);
    EXPECT_EQ(view.Text().find("<<Error Handle>>"), std::string::npos) << view.Text();
}

// A request cut short and then a quiet line: one recovery, one answer.
TEST_F(LineBytes, AFrameCutShortIsRecoveredOnce) {
    rig.StartLoop();
    Boot();
    ASSERT_TRUE(pty.Write(Bytes{0x02, 0x02, 0x01, 0x00, 0x01}));
    // The recovery after a time reply sends the first segment, unasked.
    const std::string said = "<<SELF DATA OFF>> off = 0;len=";
    ASSERT_TRUE(WaitFor([&] { return view.Text().find(said) != std::string::npos; }));
    const std::string shown = view.Text();
    const size_t length = std::stoul(shown.substr(shown.find(said) + said.size()));
    EXPECT_EQ(pty.Read(length), Bytes(image.begin(), image.begin() + length));
    ExpectNextAnswerIsData(100, 5);
    const std::string after = view.Text();
    EXPECT_EQ(after.find("<<Error Handle>>", after.find("<<Error Handle>>") + 1), std::string::npos)
        << "one recovery: " << after;
}

// After a start frame, 02 02 02 and a quiet line: one time reply.
TEST_F(LineBytes, StxBytesOfACutFrameGetOneTimeReply) {
    rig.StartLoop();
    ASSERT_TRUE(pty.Write(kStart));
    ASSERT_EQ(pty.Read(4), kStartAck);
    ASSERT_TRUE(pty.Write(Bytes{0x02, 0x02, 0x02}));
    const Bytes reply = pty.Read(8);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[1], 0x03) << "a time reply";
    ExpectNextAnswerIsData(0, 7);
}

// A start frame the prompt was not answered for begins no boot: the damaged
// frame after it is not taken for a time request.
TEST_F(LineBytes, AnUnacknowledgedStartFrameGetsNoTimeReplyLater) {
    rig.link.SetImagePath(dir.Path() + "/missing.sdl"); // the prompt reports a stop
    rig.StartLoop();
    ASSERT_TRUE(pty.Write(kStart));
    ASSERT_TRUE(WaitFor([&] { return !rig.prompt.Requests().empty(); }));
    ASSERT_TRUE(pty.Write(Bytes{0x02, 0x01, 0x05}));
    ASSERT_TRUE(WaitFor([&] { return view.Text().find("<<Error Handle>>") != std::string::npos; }));
    rig.link.SetImagePath(imagePath);
    ASSERT_TRUE(pty.Write(kStart));
    EXPECT_EQ(pty.Read(4), kStartAck) << "nothing was sent before the acknowledgement";
}

// While the prompt waits for a file, the line is still read: the console
// text reaches the capture and the screen as it comes. The start frames the
// STB repeated meanwhile came before the acknowledgement's purge: one
// acknowledgement, and the boot goes on.
TEST_F(LineBytes, TheLineIsReadWhileThePromptWaits) {
    rig.link.SetFilePrompt(&held);
    rig.link.SetImagePath(dir.Path() + "/missing.sdl");
    rig.StartLoop();
    ASSERT_TRUE(pty.Write(kStart));
    ASSERT_TRUE(WaitFor([&] { return held.Asked(); }));
    std::string text;
    for (int line = 0; line < 2000; ++line) {
        text += "waiting line " + std::to_string(line) + " ............................\r\n";
    }
    const Bytes during = ToBytes(text) + kStart + kStart;
    ASSERT_TRUE(pty.Write(during)) << "the line takes everything while the prompt waits";
    EXPECT_TRUE(WaitFor([&] { return view.Text().find(text) != std::string::npos; }));
    EXPECT_TRUE(WaitFor([&] { return Capture() == kStart + during; }));
    EXPECT_TRUE(pty.ReadAvailable().empty()) << "nothing is answered before the prompt is";
    held.Answer(FileAnswer::Chosen(imagePath));
    EXPECT_EQ(pty.Read(4), kStartAck);
    ASSERT_TRUE(pty.Write(kTime));
    const Bytes reply = pty.Read(8);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[1], 0x03) << "a time reply, no second acknowledgement";
    ExpectNextAnswerIsData(0, 3);
}

// A prompt answered without a file purges nothing: the frames that came
// while it waited are judged in order once it is answered.
TEST_F(LineBytes, FramesThatCameWhileAPromptWaitedAreJudgedAfterACancel) {
    rig.link.SetFilePrompt(&held);
    rig.link.SetImagePath(dir.Path() + "/missing.sdl");
    rig.StartLoop();
    ASSERT_TRUE(pty.Write(kStart));
    ASSERT_TRUE(WaitFor([&] { return held.Asked(); }));
    ASSERT_TRUE(pty.Write(ToBytes("still waiting\r\n") + kTime));
    ASSERT_TRUE(WaitFor([&] { return view.Text().find("still waiting") != std::string::npos; }));
    EXPECT_TRUE(pty.ReadAvailable().empty());
    held.Answer(FileAnswer::Cancelled());
    const Bytes reply = pty.Read(8);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[1], 0x03) << "the time request is answered after the prompt";
}

} // namespace
