// Lines from a descriptor: where a line ends, a last line without its line
// feed, lines longer than one read, and the hook that runs only before a
// read that would wait.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/batch/line_input.hpp"

namespace {

using ziwei::app::batch::LineInput;

std::vector<std::string> lines_of(const std::string& text, int* waits) {
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    std::rewind(file);
    LineInput in(fileno(file), [waits] { ++*waits; });
    std::vector<std::string> lines;
    std::string_view line;
    while (in.next_line(line)) lines.emplace_back(line);
    std::fclose(file);
    return lines;
}

TEST(LineInput, SplitsAtLineFeedsAlone) {
    const std::string long_line(200000, 'x');  // three reads long
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"\n\n", {"", ""}},
        {"a\r\nb\r", {"a\r", "b\r"}},  // a carriage return is the caller's to drop
        {long_line + "\n" + "tail", {long_line, "tail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        int waits = 0;
        EXPECT_EQ(lines_of(c.text, &waits), c.lines);
        EXPECT_EQ(waits, 0);  // a file never makes a read wait
    }
}

TEST(LineInput, RunsTheHookOnlyBeforeAReadThatWouldWait) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "one\n", 4), 4);
    int waits = 0;
    LineInput in(fds[0], [&] {
        // The writer answers the hook: one more line, then the end.
        ++waits;
        if (waits == 1) {
            EXPECT_EQ(::write(fds[1], "two", 3), 3);
            ::close(fds[1]);
        }
    });
    std::string_view line;
    ASSERT_TRUE(in.next_line(line));
    EXPECT_EQ(line, "one");
    EXPECT_EQ(waits, 0);  // the line was there
    ASSERT_TRUE(in.next_line(line));
    EXPECT_EQ(line, "two");
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(in.next_line(line));
    ::close(fds[0]);
}

}  // namespace
