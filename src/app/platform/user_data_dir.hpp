// The per-user data folder of an installed program: "紫微斗数" under
// $XDG_DATA_HOME (by default ~/.local/share), where desktop applications
// keep their files.
//
// Earlier versions kept it in the home folder itself (~/紫微斗数). Such a
// folder is moved to the new place the first time it is looked for, as long
// as nothing is there yet; when it cannot be moved (another file system, no
// permission) it stays in use where it is, so no history is ever left behind.
#pragma once

#include <filesystem>

namespace ziwei::app {

// The name of the data folder under the per-user base folder.
inline constexpr const char* USER_DATA_FOLDER = "紫微斗数";

// $XDG_DATA_HOME when it is set to an absolute path, else `home`/.local/share.
std::filesystem::path xdg_data_home(const std::filesystem::path& home);

// The data folder to use for a user whose home folder is `home`: normally
// xdg_data_home(home)/紫微斗数, after taking over `home`/紫微斗数 as above.
// Creates nothing but the base folder; never throws.
std::filesystem::path user_data_dir(const std::filesystem::path& home);

}  // namespace ziwei::app
