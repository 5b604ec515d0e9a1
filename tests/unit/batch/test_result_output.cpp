// The one way answers leave: written through, or the first failure kept,
// what follows dropped, and the reason told.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/batch/result_output.hpp"

namespace {

using ziwei::app::batch::ResultOutput;

TEST(ResultOutput, WritesThroughAndFinishesWithZero) {
    std::FILE* file = std::tmpfile();
    ResultOutput out(file);
    out.write("one\n");
    out.flush();
    out.write("two\n");
    EXPECT_FALSE(out.failed());
    EXPECT_EQ(out.finish(), 0);
    std::rewind(file);
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, file), 8u);
    EXPECT_STREQ(buf, "one\ntwo\n");
    std::fclose(file);
}

TEST(ResultOutput, KeepsTheFirstFailureAndSaysWhy) {
    // Buffered, the failure shows at the flush; unbuffered, at the write.
    for (bool buffered : {true, false}) {
        SCOPED_TRACE(buffered);
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        if (!buffered) std::setvbuf(full, nullptr, _IONBF, 0);
        ResultOutput out(full);
        out.write("an answer\n");
        EXPECT_EQ(out.failed(), !buffered);
        out.flush();
        EXPECT_TRUE(out.failed());
        testing::internal::CaptureStderr();
        EXPECT_EQ(out.finish(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "无法写出结果：No space left on device\n");
        std::fclose(full);
    }
}

}  // namespace
