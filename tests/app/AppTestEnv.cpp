#include "AppTestEnv.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

TestPty::TestPty() {
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        return;
    }
    m_slavePath = name;
    termios raw{};
    tcgetattr(m_master, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_master, TCSANOW, &raw);
}

TestPty::~TestPty() {
    if (m_master >= 0) {
        close(m_master);
    }
    if (m_slave >= 0) {
        close(m_slave);
    }
}

void TestPty::Write(const std::vector<uint8_t>& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ADD_FAILURE() << "writing to the pseudo-terminal failed";
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void TestPty::Write(const std::string& text) const {
    Write(std::vector<uint8_t>(text.begin(), text.end()));
}

Watchdog::Watchdog(int seconds, std::string what) {
    m_thread = std::thread([this, seconds, what = std::move(what)] {
        std::unique_lock lock(m_mutex);
        if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
            std::fprintf(stderr, "watchdog: %s did not finish within %d s\n", what.c_str(),
                         seconds);
            std::abort();
        }
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

void AppTest::SetUp() {
    ASSERT_TRUE(m_config.isValid());
    ASSERT_TRUE(m_work.isValid());
    m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(SettingsDir())));
    m_oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_work.path()));
}

void AppTest::TearDown() {
    QDir::setCurrent(m_oldCwd);
    if (m_hadConfig) {
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

std::string AppTest::SettingsDir() const {
    return QFile::encodeName(m_config.path()).toStdString() + "/dvkova";
}

void AppTest::LinkComPort(const std::string& name, const std::string& target) const {
    const std::string link = SettingsDir() + "/" + name;
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

void AppTest::WriteSettings(const std::vector<int32_t>& fileOrder) const {
    QFile file(QString::fromStdString(SettingsDir() + "/LCom.cfg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const int32_t value : fileOrder) {
        const auto u = static_cast<uint32_t>(value);
        const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                               static_cast<char>((u >> 16) & 0xFF),
                               static_cast<char>((u >> 24) & 0xFF)};
        ASSERT_EQ(file.write(bytes, 4), 4);
    }
}

std::vector<uint8_t> AppTest::ReadSettings() const {
    QFile file(QString::fromStdString(SettingsDir() + "/LCom.cfg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
