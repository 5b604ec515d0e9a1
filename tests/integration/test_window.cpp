// The native window on a private X server: its title, size and minimum
// size, and that closing it (or an interrupt) ends the program and its server.
#include <gtest/gtest.h>

#include <csignal>

#include "support/process.hpp"
#include "support/xdisplay.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ziwei::testing;

const std::string TITLE = "紫微斗数起盘 · 衡曜";

class Window : public ::testing::Test {
protected:
    TempDir tmp{"ziwei-window"};
    XDisplay x;
    fs::path urls = tmp / "opened-urls";

    void SetUp() override {
        if (!x.ok()) GTEST_SKIP() << "no Xvfb / libX11 on this machine";
        write_file(tmp / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + urls.string() + "'\n", true);
    }

    Child::Options options(std::vector<std::string> args) {
        Child::Options o;
        o.args = std::move(args);
        o.env["DISPLAY"] = x.name();
        o.env["ZIWEI_DATA_DIR"] = (tmp / "data").string();
        o.env["PATH"] = (tmp / "bin").string() + ":/usr/bin:/bin";
        o.unset_env = {"WAYLAND_DISPLAY"};
        return o;
    }
};

TEST_F(Window, OpensAtItsSizeAndClosingItEndsTheProgram) {
    int port = free_port();
    Child app(options({program("ziwei").string(), "--port", std::to_string(port)}));
    auto win = x.wait_for_window(TITLE);
    ASSERT_TRUE(win) << app.out() << app.err();
    EXPECT_EQ(win->width, 1180);
    EXPECT_EQ(win->height, 860);
    EXPECT_EQ(x.min_size(win->id), std::make_pair(900, 660));
    EXPECT_TRUE(port_answers(port));
    EXPECT_EQ(http(port, "GET", "/index.html").status, 200);

    ASSERT_TRUE(x.close_window(win->id));
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(port_answers(port));
    EXPECT_EQ(app.out(), "");            // no fallback message
    EXPECT_FALSE(fs::exists(urls));      // and no browser
}

TEST_F(Window, InterruptClosesTheWindowAndTheServer) {
    int port = free_port();
    Child app(options({program("ziwei").string(), "--port", std::to_string(port)}));
    ASSERT_TRUE(x.wait_for_window(TITLE)) << app.err();
    app.signal(SIGINT);
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(port_answers(port));
}

TEST_F(Window, ServerProgramUsesItsOwnSizes) {
    Child app(options({program("ziwei-server").string()}));
    auto win = x.wait_for_window(TITLE);
    ASSERT_TRUE(win) << app.out() << app.err();
    EXPECT_EQ(win->width, 1180);
    EXPECT_EQ(win->height, 820);
    EXPECT_EQ(x.min_size(win->id), std::make_pair(900, 640));
    ASSERT_TRUE(x.close_window(win->id));
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
