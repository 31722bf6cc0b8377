// The image and boot rows every window shows, and when they are drawn again.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "link/api/LinkTypes.h"
#include "model/BootRows.h"

namespace {

using namespace std::chrono_literals;

ImageIdentity Image(const std::string& name, uint32_t segments) {
    ImageIdentity image;
    image.path = name;
    image.name = name;
    image.size = 536;
    image.segments = segments;
    image.sha256 = "a49086b109301234567890abcdef";
    return image;
}

void Start(CBootRows& rows) {
    FrameEvent start;
    start.kind = FrameEventKind::Frame;
    start.command = frame::kCmdStart;
    const uint8_t bytes[3] = {0x02, 0x01, 0x03};
    rows.OnFrame(kLinkModeDownload, start, bytes);
}

void Request(CBootRows& rows) {
    FrameEvent request;
    request.kind = FrameEventKind::Frame;
    request.command = frame::kCmdDataRequest;
    request.dataLength = 100;
    const uint8_t bytes[9] = {0x02, 0x02, 100, 0, 0, 0, 0, 0, 0x03};
    rows.OnFrame(kLinkModeDownload, request, bytes);
    rows.OnWrite(AnswerKind::ImageBytes, nullptr, 100, {100});
}

} // namespace

TEST(BootRows, TheImageRowSaysWhatTheLastBoxGot) {
    CBootRows rows;
    EXPECT_EQ(rows.Rows().image, "No STB served yet");
    EXPECT_EQ(rows.Rows().boot, "");

    // The file without its folders, whichever separator the path has.
    for (const char* name : {"Z:\\tmp\\boot\\image.sdl", "/tmp/boot/image.sdl", "image.sdl"}) {
        rows.OnImage(Image(name, 36), false);
        EXPECT_EQ(rows.Rows().image,
                  "Image: image.sdl, 536 bytes, 36 segments, sha256 a49086b10930")
            << name;
    }
    rows.OnImage(Image("image.sdl", 36), true);
    EXPECT_EQ(rows.Rows().image.rfind("Image changed: image.sdl, 536 bytes", 0), 0u);

    // Serial numbers and erases take the image row; a download's progress
    // is not that mode's.
    Start(rows);
    Request(rows);
    EXPECT_NE(rows.Rows().boot, "");
    EXPECT_TRUE(rows.SetSerialRow("Serial number 1000001,7 (1 of 3; 2 left)"));
    EXPECT_FALSE(rows.SetSerialRow("Serial number 1000001,7 (1 of 3; 2 left)"));
    EXPECT_EQ(rows.Rows().image, "Serial number 1000001,7 (1 of 3; 2 left)");
    EXPECT_EQ(rows.Rows().boot, "");
    EXPECT_TRUE(rows.SetSerialRow(""));
    EXPECT_EQ(rows.Rows().image.rfind("Image changed: ", 0), 0u);
}

// A new image or a boot that begins is drawn at once; the counts in between
// wait for the interval; the front end is asked once until it takes it.
TEST(BootRows, CountsAreHeldBackWhileABeginningIsDrawnAtOnce) {
    CBootRows rows;
    int asked = 0;
    rows.SetRepaintHandler([&] { ++asked; });
    const auto t0 = CBootRows::Clock::now();
    CBootRows::Clock::duration wait{};

    Start(rows);
    rows.OnImage(Image("boot.sdl", 36), false);
    EXPECT_EQ(asked, 1) << "asked once until the request is taken";
    EXPECT_TRUE(rows.TakeRepaint(t0, &wait));

    Request(rows);
    Request(rows);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(rows.TakeRepaint(t0 + 10ms, &wait)) << "counts just after a drawing wait";
    EXPECT_GT(wait, 0ms);
    EXPECT_LE(wait, CBootRows::kRepaintInterval);
    EXPECT_TRUE(rows.TakeRepaint(t0 + 10ms + wait, &wait, true)) << "the held-back change";

    Request(rows);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(rows.TakeRepaint(t0 + 10ms + 2 * CBootRows::kRepaintInterval, &wait))
        << "counts after a quiet interval are drawn at once";
}
