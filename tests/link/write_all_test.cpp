// WriteAll through a scripted write call: what each call of write(2) does
// in turn, and what the caller is told.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "link/platform/WriteAll.h"

namespace {

// One call's outcome: takes that many bytes (at most what is asked), or
// fails with that errno when negative.
struct Step {
    ssize_t result;
    int error = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    bool ok;
    std::string written; // what reached the file
    int error;           // errno after a failure
};

TEST(WriteAll, GoesOnAfterShortWritesAndInterruptionsAndSaysWhyItStopped) {
    const std::string text = "0123456789";
    const Case cases[] = {
        {"one write takes all", {{10}}, true, "0123456789", 0},
        {"short writes", {{3}, {1}, {6}}, true, "0123456789", 0},
        {"interrupted, then on", {{4}, {-1, EINTR}, {-1, EINTR}, {6}}, true, "0123456789", 0},
        {"a full disk", {{7}, {-1, ENOSPC}}, false, "0123456", ENOSPC},
        {"nothing taken", {{2}, {0}}, false, "01", EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file;
        size_t call = 0;
        const WriteCall write = [&](int, const void* data, size_t size) -> ssize_t {
            if (call >= c.steps.size()) {
                ADD_FAILURE() << "written again after it ended";
                return -1;
            }
            const Step step = c.steps[call++];
            if (step.result < 0) {
                errno = step.error;
                return -1;
            }
            const size_t n = std::min(size, static_cast<size_t>(step.result));
            file.append(static_cast<const char*>(data), n);
            return static_cast<ssize_t>(n);
        };
        size_t written = 99;
        errno = 0;
        EXPECT_EQ(WriteAllWith(write, 3, text.data(), text.size(), &written), c.ok);
        if (!c.ok) {
            EXPECT_EQ(errno, c.error);
        }
        EXPECT_EQ(file, c.written);
        EXPECT_EQ(written, c.written.size());
        EXPECT_EQ(call, c.steps.size());
    }
}

} // namespace
