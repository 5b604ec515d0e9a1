// The progress line on standard error: numbers grouped by thousands, the
// share of an input file, the wipe at the end, and the summary that stays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/batch/batch_progress.hpp"

namespace {

using namespace ziwei::app::batch;

TEST(BatchProgress, GroupsNumbersByThousands) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"}};
    // The expected text is a C string, but grouped's result compares by content, so the separators
    // have to match exactly: none up to 999, and one more for every three further digits.
    for (const auto& [n, text] : cases) EXPECT_EQ(grouped(n), text);
}

TEST(BatchProgress, ShowsTheShareOfAFileAndWipesItAtTheEnd) {
    std::FILE* file = std::tmpfile();
    std::fputs(std::string(1000, 'x').c_str(), file);
    std::rewind(file);
    testing::internal::CaptureStderr();
    {
        BatchProgress progress(true, false, fileno(file));
        progress.add(10, 1, 500);
        progress.finish();
    }
    // The captured line shows zeros: adding 10 lines and 500 of the file's 1000 bytes right after
    // the first drawing causes no second one, so 50% is not expected.
    const std::string drawn = "\r已完成 0 行 · 错误 0 · 0%";
    // The size counts bytes, so a three-byte character is wiped with three blanks although it
    // fills two columns. The minus one leaves out the leading carriage return.
    const std::string wipe = "\r" + std::string(drawn.size() - 1, ' ') + "\r";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), drawn + wipe);
    std::fclose(file);
}

TEST(BatchProgress, TheSummaryStaysWhenAskedFor) {
    testing::internal::CaptureStderr();
    {
        BatchProgress progress(false, true, -1);
        progress.add(1234567, 12, 99);
        progress.add(1, 0, 1);
        progress.finish();
    }
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::MatchesRegex("共 1,234,568 行，错误 12 行，用时 [0-9]+\\.[0-9][0-9] 秒\n"));
}

}  // namespace
