// The lock indicators' source: keyboard LEDs under a sysfs-like directory.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/KeyLockLeds.h"

namespace {

// Builds a directory of fake LED entries, each a subdirectory with a brightness file, and checks
// what CKeyLockLeds reports for it. AddLed must run before the reader is used, and its assertions
// end only AddLed itself, not the calling test.
void AddLed(const QTemporaryDir& dir, const QString& name, const char* brightness) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(name));
    QFile file(QDir(dir.path()).filePath(name + QStringLiteral("/brightness")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(brightness);
}

} // namespace

TEST(KeyLockLeds, LockIsOnWhileAnyKeyboardsLedIsLit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AddLed(dir, QStringLiteral("input3::capslock"), "1\n");
    AddLed(dir, QStringLiteral("input3::numlock"), "0\n");
    AddLed(dir, QStringLiteral("input7::numlock"), "1\n");
    AddLed(dir, QStringLiteral("input3::scrolllock"), "0\n");
    // Lit LEDs whose names belong to none of the three locks must not turn one on.
    AddLed(dir, QStringLiteral("input3::kana"), "1\n");
    AddLed(dir, QStringLiteral("phy0-led"), "1\n");
    const CKeyLockLeds leds(dir.path().toStdString());
    using Lock = CKeyLockLeds::Lock;
    EXPECT_TRUE(leds.IsOn(Lock::Caps));
    // One lit LED is enough: input3 reads 0 but input7 reads 1.
    EXPECT_TRUE(leds.IsOn(Lock::Num));
    EXPECT_FALSE(leds.IsOn(Lock::Scroll));
    // An LED reading 0 is off yet still exists, unlike the missing and unreadable ones in the next
    // test.
    EXPECT_TRUE(leds.Exists(Lock::Scroll));
}

TEST(KeyLockLeds, MissingOrUnreadableLedsReadAsOff) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AddLed(dir, QStringLiteral("input1::capslock"), "garbage");
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("input1::numlock"))); // no brightness file
    using Lock = CKeyLockLeds::Lock;
    // The second path names a directory that was never created, which must read as off too.
    for (const std::string& path : {dir.path().toStdString(), dir.path().toStdString() + "/none"}) {
        const CKeyLockLeds leds(path);
        for (const Lock lock : {Lock::Caps, Lock::Num, Lock::Scroll}) {
            EXPECT_FALSE(leds.IsOn(lock)) << path;
            EXPECT_FALSE(leds.Exists(lock)) << path;
        }
    }
}
