// Where an installed program finds its parts and keeps its data: the layout
// under a prefix, the per-user data folder (0700), the portable marker, and
// the move of the folder an earlier version kept in the home folder.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "app/desktop/desktop.hpp"
#include "app/platform/data_dir.hpp"
#include "app/platform/paths.hpp"
#include "app/platform/user_data_dir.hpp"
#include "app/store/store.hpp"
#include "unit/store/store_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = ziwei::app::store;
using store_test::make_temp_dir;

// Gives 0 when the path cannot be read, so a folder that was never made fails a comparison with
// 0700. The mask drops the file type bits.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Makes the parent folders first, since ofstream does not, and replaces the text of a file already
// there.
void touch(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A file that cannot be opened reads as ""; the legacy cases use this to see that cloud.ini is
// absent.
std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets (or with nullopt unsets) environment variables for one test.
class Env {
public:
    void set(const std::string& name, std::optional<std::string> value) {
        // Only the value from before the first change is kept. A test that sets XDG_DATA_HOME
        // three times still gets back what stood there before the fixture, not its own second
        // value.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            // Copied into a string at once, because a later setenv may invalidate the pointer
            // getenv gave. A variable that was not set is kept as nullopt, which is different from
            // one set to "".
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    // Puts every changed variable back, also after a failed assertion, so tests in the same
    // process do not see each other's folders. A variable that did not exist before is removed
    // again.
    ~Env() {
        for (auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class InstallLayout : public ::testing::Test {
protected:
    // root, prefix and bin are each built from the one above, so their order of declaration
    // matters.
    fs::path root = make_temp_dir("ziwei-layout-");
    fs::path prefix = root / "prefix";
    fs::path bin = prefix / "bin";
    fs::path home = root / "home";
    Env env;
    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(home);
        // Both variables would override the default place under HOME, so values from the
        // developer's own session are taken out before HOME is pointed into the temporary folder.
        env.set("ZIWEI_DATA_DIR", std::nullopt);
        env.set("XDG_DATA_HOME", std::nullopt);
        env.set("HOME", home.string());
    }
    void TearDown() override { fs::remove_all(root); }
    // The page under share is what makes bin count as installed: is_installed(bin) turns from
    // false to true with this one file.
    void install_page() { touch(prefix / "share/ziwei/web/index.html"); }
};

TEST_F(InstallLayout, PartsAreFoundFromBinUnderAnyPrefix) {
    using namespace ziwei::app;
    // Checked before install_page, as the layout cannot be told from a build tree until the page
    // is there.
    EXPECT_FALSE(is_installed(bin));  // a build tree: everything beside the executable
    EXPECT_EQ(window_module_path(bin), bin / "libziwei-window.so");
    EXPECT_EQ(installed_web_dir(bin), prefix / "share/ziwei/web");
    install_page();
    EXPECT_TRUE(is_installed(bin));
    EXPECT_EQ(window_module_path(bin), prefix / "lib/ziwei/libziwei-window.so");
    EXPECT_FALSE(is_installed(fs::path{}));
}

TEST_F(InstallLayout, InstalledProgramKeepsItsDataInThePrivateUserFolder) {
    install_page();
    const fs::path chosen = ziwei::app::data_dir_for(bin);
    EXPECT_EQ(chosen, home / ".local/share/紫微斗数");
    // The call makes the folder as well as naming it, otherwise the mode would read as 0.
    EXPECT_EQ(mode_of(chosen), 0700u);
    EXPECT_FALSE(fs::exists(bin / "data"));  // even though bin/ is writable

    env.set("XDG_DATA_HOME", (root / "xdg").string());
    EXPECT_EQ(ziwei::app::data_dir_for(bin), root / "xdg/紫微斗数");
    env.set("XDG_DATA_HOME", "relative/xdg");  // not absolute: ignored
    EXPECT_EQ(ziwei::app::data_dir_for(bin), home / ".local/share/紫微斗数");
    // XDG_DATA_HOME still holds the relative value here, and HOME is set too.
    env.set("ZIWEI_DATA_DIR", (root / "named").string());  // still wins over everything
    EXPECT_EQ(ziwei::app::data_dir_for(bin), root / "named");
}

TEST_F(InstallLayout, PortableMarkerKeepsTheDataBesideAnInstalledExecutable) {
    install_page();
    // The marker is empty: its presence is enough.
    touch(bin / ziwei::app::PORTABLE_MARKER, "");
    EXPECT_EQ(ziwei::app::data_dir_for(bin), bin / "data");
    EXPECT_FALSE(fs::exists(home / ".local"));
}

TEST_F(InstallLayout, PrivateFolderIsMadeWithItsParentsAndLeavesExistingOnesAlone) {
    fs::create_directories(root / "open");
    // Set outright, because the mode create_directories gives depends on the umask; the check
    // below needs a known 0755.
    fs::permissions(root / "open", fs::perms(0755));
    EXPECT_TRUE(ziwei::app::make_private_dir(root / "open/a/b"));
    EXPECT_EQ(mode_of(root / "open"), 0755u);
    EXPECT_EQ(mode_of(root / "open/a"), 0700u);
    EXPECT_EQ(mode_of(root / "open/a/b"), 0700u);
    EXPECT_TRUE(ziwei::app::make_private_dir(root / "open/a/b"));  // already there
    touch(root / "file");
    // A plain file in the place of the folder, or of one of its parents, is reported as false and
    // not thrown.
    EXPECT_FALSE(ziwei::app::make_private_dir(root / "file"));
    EXPECT_FALSE(ziwei::app::make_private_dir(root / "file/below"));
}

// The folder an earlier version kept in the home folder.
struct LegacyCase {
    const char* label;
    bool target_exists;    // the new folder is already there …
    bool target_has_file;  // … holding a file of its own
    bool unmovable;        // the new place cannot be made (a file stands in the way)
    const char* expected;  // "new" or "legacy"
    bool legacy_remains;
};

// Takes its folders and environment from InstallLayout and its row from the parameter, so each
// case starts with a fresh home.
class LegacyFolder : public InstallLayout, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyFolder, IsMovedOrKeptSoNoHistoryIsLost) {
    const auto& c = GetParam();
    const fs::path legacy = home / "紫微斗数";
    touch(legacy / "charts.db", "old history");
    // A second file beside the history shows that the folder moves as a whole, not charts.db
    // alone.
    touch(legacy / "cloud.ini", "[cloud]");
    fs::path target = home / ".local/share/紫微斗数";
    if (c.unmovable) {
        // A regular file stands where XDG_DATA_HOME points, so no folder can be made below it and
        // the move has to fail.
        touch(root / "blocked");
        env.set("XDG_DATA_HOME", (root / "blocked").string());
        target = root / "blocked/紫微斗数";
    }
    if (c.target_exists) fs::create_directories(target);
    if (c.target_has_file) touch(target / "charts.db", "new history");

    const fs::path chosen = ziwei::app::user_data_dir(home);
    const fs::path expected = std::string(c.expected) == "new" ? target : legacy;
    EXPECT_EQ(chosen, expected);
    EXPECT_EQ(fs::exists(legacy), c.legacy_remains);
    // Whichever folder is used, it holds a history, and the old one is intact.
    EXPECT_EQ(read(chosen / "charts.db"), c.target_has_file ? "new history" : "old history");
    // The test writes no cloud.ini into the new folder. It is therefore found only where the old
    // folder was moved or used in place, and not where a new folder already in use was left alone.
    EXPECT_EQ(read(chosen / "cloud.ini") != "", !c.target_has_file);
    if (c.legacy_remains) {
        EXPECT_EQ(read(legacy / "charts.db"), "old history");
    }
}

// The label becomes part of the test name, so it must be unique and keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyFolder,
    ::testing::Values(LegacyCase{"moved_to_the_new_place", false, false, false, "new", false},
                      LegacyCase{"replaces_an_empty_new_folder", true, false, false, "new", false},
                      LegacyCase{"left_alone_when_the_new_one_is_in_use", true, true, false, "new", true},
                      LegacyCase{"used_in_place_when_it_cannot_move", false, false, true, "legacy", true}),
    [](const auto& tested) { return std::string(tested.param.label); });

TEST_F(InstallLayout, InstalledProgramReadsTheMovedHistoryThroughTheStore) {
    // A real database written where an earlier version kept it.
    const fs::path legacy = home / "紫微斗数";
    fs::create_directories(legacy);
    store::detail::use_database(legacy / "charts.db");
    store::add_category("家人");
    // Done after the database is written, so the first data_dir_for call of an installed program
    // already finds the old folder and moves it.
    install_page();
    const fs::path moved = ziwei::app::data_dir_for(bin);
    // An assertion that ends the test, so that use_database below does not open a file in some
    // other folder.
    ASSERT_EQ(moved, home / ".local/share/紫微斗数");
    // The store works on the database last named, so it must be pointed at the new place before
    // the list is read.
    store::detail::use_database(moved / "charts.db");
    const auto cats = store::list_categories();
    EXPECT_TRUE(std::any_of(cats.begin(), cats.end(), [](const auto& c) { return c.category == "家人"; }))
        << ::testing::PrintToString(cats);
    EXPECT_FALSE(fs::exists(legacy));
}

}  // namespace
