// The Debian package, built by the test fixture into its own folder: what it
// holds, and the program run from it after `dpkg -x` into a scratch root, as
// an installed program with no ZIWEI_DATA_DIR: its own page, its window
// module from lib/ziwei, its data in the per-user folder (taking over the
// folder of an earlier version). lintian and the desktop validators check
// the package and its entries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/process.hpp"
#include "support/xdisplay.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ziwei::testing;
using Json = nlohmann::json;

const std::string APP_ID = ZIWEI_APP_ID;
const std::string TITLE = "紫微斗数起盘 · 衡曜";
const std::vector<std::string> FORM_HEADER = {"Content-Type: application/x-www-form-urlencoded"};

fs::path the_deb() {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ZIWEI_TEST_DEB_DIR, ec))
        if (e.path().extension() == ".deb" && e.path().filename().string().starts_with("ziwei_"))
            found.push_back(e.path());
    return found.size() == 1 ? found.front() : fs::path{};
}

// Width and height from a PNG file's IHDR chunk; {0, 0} when it is no PNG.
std::pair<int, int> png_size(const fs::path& file) {
    std::string data = read_file(file);
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || data.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](std::size_t at) {
        int v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// A system tool run with these arguments (the child is started by path).
Child::Options tool(std::vector<std::string> args) {
    Child::Options o;
    args.front() = "/usr/bin/" + args.front();
    o.args = std::move(args);
    return o;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class Package : public ::testing::Test {
protected:
    TempDir tmp{"ziwei-package"};
    fs::path root = tmp / "root";
    fs::path usr = root / "usr";
    fs::path home = tmp / "home";
    fs::path urls = tmp / "opened-urls";
    fs::path deb;

    void SetUp() override {
        deb = the_deb();
        ASSERT_FALSE(deb.empty()) << "no single ziwei_*.deb in " << ZIWEI_TEST_DEB_DIR;
        RunResult x = run(tool({"dpkg", "-x", deb.string(), root.string()}));
        ASSERT_EQ(x.status, 0) << x.err;
        fs::create_directories(home);
        write_file(tmp / "fakebin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + urls.string() + "'\n", true);
    }

    // The environment of a user who has never set ZIWEI_DATA_DIR.
    Child::Options as_user(std::vector<std::string> args) {
        Child::Options o;
        o.args = std::move(args);
        o.env["HOME"] = home.string();
        o.env["PATH"] = (tmp / "fakebin").string() + ":/usr/bin:/bin";
        o.unset_env = {"ZIWEI_DATA_DIR", "XDG_DATA_HOME", "LOCALAPPDATA", "APPDATA", "DISPLAY", "WAYLAND_DISPLAY"};
        return o;
    }
};

TEST_F(Package, HoldsTheDesktopLayoutUnderUsrWithComputedDependencies) {
    for (const char* exe : {"ziwei", "ziwei-cast", "ziwei-server", "ziwei-mcp"}) {
        EXPECT_TRUE(fs::is_regular_file(usr / "bin" / exe)) << exe;
        EXPECT_EQ(mode_of(usr / "bin" / exe), 0755u) << exe;
    }
    // bin/ holds the programs and nothing else: no module, no page, no data.
    std::size_t in_bin = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(usr / "bin")) ++in_bin;
    EXPECT_EQ(in_bin, 4u);
    EXPECT_TRUE(fs::is_regular_file(usr / "lib/ziwei/libziwei-window.so"));
    EXPECT_EQ(read_file(usr / "share/ziwei/web/index.html"), read_file(source_dir() / "src/app/web/index.html"));
    EXPECT_TRUE(fs::is_regular_file(usr / "share/ziwei/web/js/main.js"));
    EXPECT_TRUE(fs::is_regular_file(usr / "share/applications" / (APP_ID + ".desktop")));
    EXPECT_TRUE(fs::is_regular_file(usr / "share/metainfo" / (APP_ID + ".metainfo.xml")));
    EXPECT_EQ(read_file(usr / "share/icons/hicolor/scalable/apps" / (APP_ID + ".svg")),
              read_file(source_dir() / "packaging/ziwei.svg"));
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(png_size(usr / "share/icons/hicolor" / dir / "apps" / (APP_ID + ".png")), std::make_pair(size, size))
            << dir;
    }
    for (const char* page : {"ziwei.1.gz", "ziwei-cast.1.gz", "ziwei-server.1.gz", "ziwei-mcp.1.gz"})
        EXPECT_TRUE(fs::is_regular_file(usr / "share/man/man1" / page)) << page;
    EXPECT_TRUE(fs::is_regular_file(usr / "share/doc/ziwei/copyright"));

    RunResult fields = run(tool({"dpkg-deb", "-f", deb.string(), "Package", "Depends"}));
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: ziwei\n"), std::string::npos) << fields.out;
    // Worked out from the binaries, the window module's libraries among them
    // (OpenCC's library depends on its conversion data); and the CJK font
    // for the board in either script.
    for (const char* lib :
         {"libc6", "libsqlite3", "libwebkit2gtk-4.1-0", "libgtk-3-0", "libopencc1.1", "fonts-noto-cjk"})
        EXPECT_NE(fields.out.find(lib), std::string::npos) << lib << " missing in " << fields.out;
}

TEST_F(Package, CastRunsFromTheUnpackedTreeAsFromTheBuildTree) {
    const std::vector<std::string> args = {"--date", "1990-06-04", "--time", "04:55", "--gender", "female"};
    auto with = [&](const fs::path& exe) {
        std::vector<std::string> a = {exe.string()};
        a.insert(a.end(), args.begin(), args.end());
        return run(as_user(a));
    };
    RunResult installed = with(usr / "bin/ziwei-cast");
    RunResult built = with(program("ziwei-cast"));
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_NE(installed.out.find("命宫"), std::string::npos) << installed.out;
    EXPECT_EQ(installed.out, built.out);
    EXPECT_FALSE(fs::exists(home / ".local"));  // casting keeps no data
}

TEST_F(Package, InstalledProgramServesItsOwnPageAndKeepsDataInTheUserFolder) {
    // A page edited in place shows that the installed copy is served, not
    // the source tree that also exists on this machine.
    const fs::path page = usr / "share/ziwei/web/index.html";
    write_file(page, read_file(page) + "<!-- installed copy -->\n");
    const int port = free_port();
    Child app(as_user({(usr / "bin/ziwei").string(), "--browser", "--port", std::to_string(port)}));
    ASSERT_EQ(wait_for_file(urls), "http://127.0.0.1:" + std::to_string(port) + "/index.html\n") << app.err();
    EXPECT_NE(http(port, "GET", "/index.html").body.find("<!-- installed copy -->"), std::string::npos);

    HttpReply saved = http(port, "POST", "/api/charts", "date=1990-06-04&time=04:55&name=Lin", FORM_HEADER);
    ASSERT_EQ(saved.status, 200) << saved.body;
    const fs::path data = home / ".local/share/紫微斗数";
    EXPECT_TRUE(fs::is_regular_file(data / "charts.db"));
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_FALSE(fs::exists(usr / "bin/data"));  // root may write there, and must not
    app.signal(SIGINT);
    EXPECT_EQ(app.wait(), 0);
}

TEST_F(Package, HistoryOfAnEarlierVersionInTheHomeFolderMovesToTheUserFolder) {
    // An earlier version kept its history in ~/紫微斗数: make one with the
    // build tree's program.
    const fs::path legacy = home / "紫微斗数";
    {
        const int port = free_port();
        auto o = as_user({program("ziwei").string(), "--browser", "--port", std::to_string(port)});
        o.env["ZIWEI_DATA_DIR"] = legacy.string();
        Child old(o);
        ASSERT_TRUE(wait_for_port(port)) << old.err();
        ASSERT_EQ(http(port, "POST", "/api/charts", "date=1985-02-11&time=23:30&name=Wang", FORM_HEADER).status, 200);
        old.signal(SIGINT);
        ASSERT_EQ(old.wait(), 0);
    }
    fs::remove(urls);
    ASSERT_TRUE(fs::is_regular_file(legacy / "charts.db"));

    const int port = free_port();
    Child app(as_user({(usr / "bin/ziwei").string(), "--browser", "--port", std::to_string(port)}));
    ASSERT_FALSE(wait_for_file(urls).empty()) << app.err();
    HttpReply list = http(port, "GET", "/api/charts");
    ASSERT_EQ(list.status, 200);
    Json charts = Json::parse(list.body, nullptr, false);
    EXPECT_EQ(charts["total"], 1) << list.body;
    EXPECT_NE(list.body.find("\"Wang\""), std::string::npos) << list.body;
    EXPECT_TRUE(fs::is_regular_file(home / ".local/share/紫微斗数/charts.db"));
    EXPECT_FALSE(fs::exists(legacy));
    app.signal(SIGINT);
    EXPECT_EQ(app.wait(), 0);
}

TEST_F(Package, InstalledProgramOpensItsWindowFromTheModuleInLib) {
    XDisplay x;
    if (!x.ok()) GTEST_SKIP() << "no Xvfb / libX11 on this machine";
    auto o = as_user({(usr / "bin/ziwei").string()});
    o.env["DISPLAY"] = x.name();
    Child app(o);
    auto win = x.wait_for_window(TITLE);
    ASSERT_TRUE(win) << app.out() << app.err();
    ASSERT_TRUE(x.close_window(win->id));
    EXPECT_EQ(app.wait(), 0);
    EXPECT_EQ(app.out(), "");  // no fallback message
}

TEST_F(Package, PassesLintian) {
    RunResult r = run(tool({"lintian", "--fail-on", "error", "--tag-display-limit", "0", deb.string()}), 600s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(Package, MenuEntryAndMetainfoValidate) {
    const fs::path entry = usr / "share/applications" / (APP_ID + ".desktop");
    RunResult d = run(tool({"desktop-file-validate", entry.string()}));
    EXPECT_EQ(d.status, 0) << d.out << d.err;
    EXPECT_EQ(d.out + d.err, "");  // not even a hint
    const std::string text = read_file(entry);
    for (const char* line : {"Name=紫微斗数\n", "Exec=ziwei\n"}) EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("Icon=" + APP_ID + "\n"), std::string::npos);

    const fs::path metainfo = usr / "share/metainfo" / (APP_ID + ".metainfo.xml");
    RunResult m = run(tool({"appstreamcli", "validate", "--no-net", "--explain", metainfo.string()}));
    EXPECT_EQ(m.status, 0) << m.out << m.err;
}

}  // namespace
