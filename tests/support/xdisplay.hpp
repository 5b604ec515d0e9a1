// A private X server (Xvfb) for window tests, and a few questions about
// its windows asked through libX11 (loaded at run time, so tests that do
// not need it do not link it).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace ziwei::testing {

struct WindowInfo {
    unsigned long id = 0;
    int width = 0;
    int height = 0;
};

class XDisplay {
public:
    // Starts Xvfb on a free display number; check ok() before use.
    XDisplay();
    ~XDisplay();
    bool ok() const { return ready_; }
    const std::string& name() const { return name_; }  // ":N"

    // The top-level window whose title is `title` (UTF-8), once it is mapped.
    std::optional<WindowInfo> wait_for_window(const std::string& title, std::chrono::milliseconds limit = 60s);
    // The window's minimum size as its WM_NORMAL_HINTS state it.
    std::optional<std::pair<int, int>> min_size(unsigned long window);
    // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
    bool close_window(unsigned long window);
    // Gives the window the keyboard focus and types Control + `key` (an X key
    // name such as "e") through the XTest extension, as a user would.
    bool press_ctrl_key(unsigned long window, const std::string& key);
    // The same for keys alone ("F10", "Down", "Return" …), typed one after
    // the other as a user would, the focus given once.
    bool press_keys(unsigned long window, const std::vector<std::string>& keys);

private:
    bool press(unsigned long window, const std::vector<std::string>& keys, bool ctrl);
    struct Lib;
    std::unique_ptr<Lib> x_;
    std::unique_ptr<Child> server_;
    std::string name_;
    bool ready_ = false;
};

}  // namespace ziwei::testing
