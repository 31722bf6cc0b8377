// A device that goes away and comes back, under the engine's receive loop:
// COM1 is the link com1 in a settings directory of the test's own, pointing
// at a pseudo-terminal the test plays the STB on. The link goes with the
// device, as a udev name goes with its adapter (and then COM1 would fall back
// to /dev/ttyS0, which must not be opened instead). The loop is told of the
// loss once, waits without going round, and serves the line again as soon as
// the link leads to a device once more; the capture goes on in the same file.

#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "link_rig.h"
#include "serial/ReconnectingPort.h"
#include "support/FileContents.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

using Notice = CReconnectingPort::Notice;
using namespace std::chrono_literals;

// What the listeners hear of the port.
class PortEvents : public ILinkEvents {
public:
    void OnPortEvent(PortEventKind kind, const std::string& /*detail*/) override {
        std::lock_guard lock(m_mutex);
        m_kinds.push_back(kind);
    }
    std::vector<PortEventKind> Kinds() const {
        std::lock_guard lock(m_mutex);
        return m_kinds;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<PortEventKind> m_kinds;
};

class ReconnectRig {
public:
    ReconnectRig() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            m_oldConfigHome = old;
        }
        setenv("XDG_CONFIG_HOME", m_home.Path().c_str(), 1);
        mkdir((m_home.Path() + "/dvkova").c_str(), 0755);
        line.SetEnabled(true);
        line.SetNoticeHandler([this](Notice notice, const std::string& text) {
            std::lock_guard lock(m_mutex);
            m_notices.emplace_back(notice, text);
        });
    }
    ~ReconnectRig() {
        Stop();
        if (m_oldConfigHome) {
            setenv("XDG_CONFIG_HOME", m_oldConfigHome->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    std::string Link() const { return m_home.Path() + "/dvkova/com1"; }
    std::string Capture() const { return m_home.File("capture.bin"); }
    std::string File(const std::string& name) const { return m_home.File(name); }
    void PointAt(const std::string& device) {
        unlink(Link().c_str());
        ASSERT_EQ(symlink(device.c_str(), Link().c_str()), 0);
    }
    // The device goes, and its link with it.
    void Unplug(PtyPair& pty) {
        unlink(Link().c_str());
        pty.CloseMaster();
    }

    // COM1 at the settings' defaults, open, and the loop running.
    bool Start() {
        port.SetLineSettings({1, {115200, 8, 0, 0, kFlowNone}});
        port.SetComLinkDirectory(m_home.Path() + "/dvkova");
        link.SetView(&view);
        link.SetPort(&line);
        link.AddEventListener(&events);
        if (port.Open() == 0 ||
            link.OpenCapture(Capture()).result != CaptureOutcome::Result::Opened) {
            return false;
        }
        m_worker = std::thread([this] { link.RunReceiveLoop(); });
        return true;
    }
    void Stop() {
        link.RequestStop();
        if (m_worker.joinable()) {
            m_worker.join();
        }
        port.Close();
    }

    size_t CountNotices(Notice notice) const {
        std::lock_guard lock(m_mutex);
        size_t count = 0;
        for (const auto& [n, text] : m_notices) {
            count += n == notice ? 1 : 0;
        }
        return count;
    }
    // The text of the last notice of that kind; empty when none came.
    std::string LastNotice(Notice notice) const {
        std::lock_guard lock(m_mutex);
        for (auto it = m_notices.rbegin(); it != m_notices.rend(); ++it) {
            if (it->first == notice) {
                return it->second;
            }
        }
        return {};
    }
    bool WaitForNotice(Notice notice, size_t count = 1) const {
        return WaitFor([&] { return CountNotices(notice) >= count; });
    }
    bool Shows(const std::string& text) const {
        return WaitFor([&] { return view.Text().find(text) != std::string::npos; });
    }
    // The loop does not go round while nothing happens: time passes on purpose.
    void ExpectNoRoundsFor(std::chrono::milliseconds quiet) const {
        const uint64_t before = link.LoopRounds();
        std::this_thread::sleep_for(quiet);
        EXPECT_EQ(link.LoopRounds(), before) << "a wait for the device went round";
    }

    CCommPort port;
    CReconnectingPort line{port};
    CStbLink link;
    RecordingView view;
    PortEvents events;

private:
    TempDir m_home{"dvkova-reconnect"};
    std::optional<std::string> m_oldConfigHome;
    mutable std::mutex m_mutex;
    std::vector<std::pair<Notice, std::string>> m_notices;
    std::thread m_worker;
};

const Bytes kTimeRequest{0x02, 0x03, 0x03};

} // namespace

TEST(Reconnect, ALostDeviceIsWaitedForWithoutWakeUpsAndServedWhenItsLinkReturns) {
    ReconnectRig rig;
    PtyPair first;
    rig.PointAt(first.SlavePath());
    ASSERT_TRUE(rig.Start()) << rig.port.ErrorText();
    ASSERT_TRUE(first.Write("first STB\r\n"));
    ASSERT_TRUE(rig.Shows("first STB\r\n"));

    rig.Unplug(first);
    ASSERT_TRUE(rig.WaitForNotice(Notice::Waiting)) << rig.view.Text();
    EXPECT_EQ(rig.LastNotice(Notice::Waiting),
              "COM1 (" + first.SlavePath() + "): waiting for the device to come back");
    EXPECT_TRUE(rig.line.Waiting());
    EXPECT_FALSE(rig.port.IsOpen()) << "COM1 falls back to /dev/ttyS0 without its link";
    rig.ExpectNoRoundsFor(300ms);

    PtyPair second;
    rig.PointAt(second.SlavePath());
    ASSERT_TRUE(rig.WaitForNotice(Notice::Back)) << rig.view.Text();
    EXPECT_EQ(rig.LastNotice(Notice::Back),
              "COM1 (" + second.SlavePath() + "): the device is back; the port is open again");
    EXPECT_FALSE(rig.line.Waiting());
    ASSERT_TRUE(second.Write("second STB\r\n"));
    ASSERT_TRUE(second.Write(kTimeRequest));
    const Bytes reply = second.Read(8);
    ASSERT_EQ(reply.size(), 8u) << "the new line is served";
    EXPECT_EQ(reply[1], 0x03);
    rig.Stop();

    const std::string shown = rig.view.Text();
    const size_t lost = shown.find("\r\n<<PORT LOST>> COM1");
    ASSERT_NE(lost, std::string::npos) << shown;
    EXPECT_GT(shown.find("second STB\r\n"), lost) << shown;
    EXPECT_EQ(rig.CountNotices(Notice::Waiting), 1u);
    EXPECT_EQ(rig.CountNotices(Notice::NotYet), 0u);
    // One capture of both lines, and the listeners hear the port come back.
    EXPECT_EQ(ReadBytes(rig.Capture()), ToBytes("first STB\r\nsecond STB\r\n\x02\x03\x03"));
    const std::vector<PortEventKind> kinds = rig.events.Kinds();
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds[0], PortEventKind::Opened);
    EXPECT_EQ(kinds[1], PortEventKind::Lost);
    EXPECT_EQ(kinds[2], PortEventKind::Opened);
}

// Something that is no serial device takes the name first: that is said,
// and the wait goes on quietly until the name changes again.
TEST(Reconnect, ADeviceThatWillNotOpenIsTriedAgainAtItsNextChangeOnly) {
    ReconnectRig rig;
    PtyPair first;
    rig.PointAt(first.SlavePath());
    ASSERT_TRUE(rig.Start()) << rig.port.ErrorText();
    rig.Unplug(first);
    ASSERT_TRUE(rig.WaitForNotice(Notice::Waiting));

    WriteText(rig.Link(), "no tty");
    ASSERT_TRUE(rig.WaitForNotice(Notice::NotYet));
    EXPECT_EQ(rig.LastNotice(Notice::NotYet),
              "COM1 (" + rig.Link() + "): not a serial device; waiting for it to be ready");
    EXPECT_FALSE(rig.port.IsOpen());
    rig.ExpectNoRoundsFor(300ms);

    PtyPair second;
    const std::string next = rig.Link() + ".new";
    ASSERT_EQ(symlink(second.SlavePath().c_str(), next.c_str()), 0);
    ASSERT_EQ(rename(next.c_str(), rig.Link().c_str()), 0);
    ASSERT_TRUE(rig.WaitForNotice(Notice::Back)) << rig.view.Text();
    EXPECT_TRUE(rig.port.IsOpen());
    EXPECT_EQ(rig.CountNotices(Notice::NotYet), 1u);
}

// Disconnect ends the wait: the device that comes back then stays closed
// until Connect. A stop ends a wait at once.
TEST(Reconnect, DisconnectEndsTheWaitAndAStopEndsItAtOnce) {
    ReconnectRig rig;
    PtyPair first;
    rig.PointAt(first.SlavePath());
    ASSERT_TRUE(rig.Start()) << rig.port.ErrorText();
    rig.Unplug(first);
    ASSERT_TRUE(rig.WaitForNotice(Notice::Waiting));

    rig.line.StopWaiting();
    EXPECT_FALSE(rig.line.Waiting());
    PtyPair second;
    rig.PointAt(second.SlavePath());
    // Time passes on purpose: a wait still watching would open the new device meanwhile.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(rig.port.IsOpen()) << "opened after the wait had ended";
    EXPECT_EQ(rig.CountNotices(Notice::Back), 0u);

    ASSERT_NE(rig.port.Open(), 0) << rig.port.ErrorText(); // Connect
    ASSERT_TRUE(second.Write(kTimeRequest));
    EXPECT_EQ(second.Read(8).size(), 8u);
    rig.Unplug(second);
    ASSERT_TRUE(rig.WaitForNotice(Notice::Waiting, 2)) << "a later loss is waited for again";
    rig.Stop(); // returns only once the loop has ended
    EXPECT_TRUE(rig.line.Waiting());
    EXPECT_FALSE(rig.port.IsOpen());
}

// The settings name another device while the port waits: the wait is for
// that one from then on.
TEST(Reconnect, AnotherDeviceNamedWhileWaitingIsWaitedForInstead) {
    ReconnectRig rig;
    PtyPair first;
    rig.PointAt(first.SlavePath());
    ASSERT_TRUE(rig.Start()) << rig.port.ErrorText();
    rig.Unplug(first);
    ASSERT_TRUE(rig.WaitForNotice(Notice::Waiting));

    const std::string other = rig.File("ttyOther");
    rig.port.SetDevicePath(other);
    rig.line.LookAgain();
    ASSERT_TRUE(rig.WaitForNotice(Notice::Waiting, 2));
    EXPECT_EQ(rig.LastNotice(Notice::Waiting), other + ": waiting for the device to come back");
    rig.ExpectNoRoundsFor(300ms);

    PtyPair second;
    ASSERT_EQ(symlink(second.SlavePath().c_str(), other.c_str()), 0);
    ASSERT_TRUE(rig.WaitForNotice(Notice::Back)) << rig.view.Text();
    EXPECT_EQ(rig.LastNotice(Notice::Back), other + ": the device is back; the port is open again");
    EXPECT_EQ(rig.port.OpenedPath(), other);
}
