/*
 * Starts a private Xvfb display and finds, measures, closes and types into the windows shown on
 * it. The constructor loads libX11 at run time, then tries display numbers until a server accepts
 * a connection; ready_ stays false if any of this fails. The methods share that one connection
 * through Lib. wait_for_window() gives the window id the others take, and min_size() and
 * close_window() use the connection without checking ready_, so call them only with an id obtained
 * that way.
 */
#include "support/xdisplay.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace ziwei::testing {

namespace {

// The few Xlib types and calls used, declared here so that no X headers
// are needed at build time.
using Display = void;
using Window = unsigned long;
using Atom = unsigned long;
using Bool = int;
using Status = int;

// Xlib fills this struct through a pointer, so its fields must keep the order and types of Xlib's
// own. Dropping an unused one would shift all that follow and let Xlib write past the end.
struct XWindowAttributes {
    int x, y, width, height, border_width, depth;
    void* visual;
    Window root;
    int c_class, bit_gravity, win_gravity, backing_store;
    unsigned long backing_planes, backing_pixel;
    Bool save_under;
    unsigned long colormap;
    Bool map_installed;
    int map_state;
    long all_event_masks, your_event_mask, do_not_propagate_mask;
    Bool override_redirect;
    void* screen;
};

// Also filled by Xlib, so the layout rule of XWindowAttributes holds here too.
struct XSizeHints {
    long flags;
    int x, y, width, height, min_width, min_height, max_width, max_height;
    int width_inc, height_inc;
    struct {
        int x, y;
    } min_aspect, max_aspect;
    int base_width, base_height, win_gravity;
};
constexpr long PMinSize = 1L << 4;

struct XClientMessageEvent {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    Atom message_type;
    int format;
    union {
        char b[20];
        short s[10];
        long l[5];
    } data;
};
// Each member starts with the int `type`, by which Xlib tells events apart. `pad` gives the union
// Xlib's full event size, 24 longs or 192 bytes on 64-bit Linux.
union XEvent {
    int type;
    XClientMessageEvent xclient;
    long pad[24];
};
constexpr int ClientMessage = 33;
constexpr int IsViewable = 2;

}  // namespace

// dlsym returns a bare address, so the compiler cannot check these signatures against the library.
// Each must match the Xlib function it is loaded from, or the call passes its arguments wrongly.
struct XDisplay::Lib {
    void* handle = nullptr;
    Display* dpy = nullptr;
    Display* (*OpenDisplay)(const char*) = nullptr;
    int (*CloseDisplay)(Display*) = nullptr;
    Window (*DefaultRootWindow)(Display*) = nullptr;
    Status (*QueryTree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
    int (*Free)(void*) = nullptr;
    Atom (*InternAtom)(Display*, const char*, Bool) = nullptr;
    int (*GetWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                             unsigned long*, unsigned char**) = nullptr;
    Status (*GetWindowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
    Status (*GetWMNormalHints)(Display*, Window, XSizeHints*, long*) = nullptr;
    Status (*SendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*Flush)(Display*) = nullptr;
    int (*Sync)(Display*, Bool) = nullptr;
    int (*SetErrorHandler)(int (*)(Display*, void*)) = nullptr;
    int (*SetInputFocus)(Display*, Window, int, unsigned long) = nullptr;
    unsigned long (*StringToKeysym)(const char*) = nullptr;
    unsigned char (*KeysymToKeycode)(Display*, unsigned long) = nullptr;
    int (*TestFakeKeyEvent)(Display*, unsigned, Bool, unsigned long) = nullptr;  // libXtst

    bool load() {
        handle = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        // The cast takes its target type from the member passed in. The chain below stops at the
        // first symbol not found, so a true result means that every pointer in it is set.
        auto sym = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
            return fn != nullptr;
        };
        return sym(OpenDisplay, "XOpenDisplay") && sym(CloseDisplay, "XCloseDisplay") &&
               sym(DefaultRootWindow, "XDefaultRootWindow") && sym(QueryTree, "XQueryTree") && sym(Free, "XFree") &&
               sym(InternAtom, "XInternAtom") && sym(GetWindowProperty, "XGetWindowProperty") &&
               sym(GetWindowAttributes, "XGetWindowAttributes") && sym(GetWMNormalHints, "XGetWMNormalHints") &&
               sym(SendEvent, "XSendEvent") && sym(Flush, "XFlush") && sym(Sync, "XSync") &&
               sym(SetErrorHandler, "XSetErrorHandler") && sym(SetInputFocus, "XSetInputFocus") &&
               sym(StringToKeysym, "XStringToKeysym") && sym(KeysymToKeycode, "XKeysymToKeycode");
    }

    bool load_xtest() {
        // libXtst is loaded on the first key press only, so a machine without it can still run
        // tests that just look at windows. Later calls find the pointer set.
        if (TestFakeKeyEvent) return true;
        void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!xtst) return false;
        TestFakeKeyEvent = reinterpret_cast<decltype(TestFakeKeyEvent)>(::dlsym(xtst, "XTestFakeKeyEvent"));
        return TestFakeKeyEvent != nullptr;
    }

    std::string title(Window w) {
        Atom net_name = InternAtom(dpy, "_NET_WM_NAME", 0);
        Atom utf8 = InternAtom(dpy, "UTF8_STRING", 0);
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        // The length 1024 counts 32-bit units, so up to 4096 bytes of title are read. Zero means
        // success here, unlike in QueryTree. A window without _NET_WM_NAME gives "".
        if (GetWindowProperty(dpy, w, net_name, 0, 1024, 0, utf8, &type, &format, &n, &after, &data) == 0 && data) {
            out.assign(reinterpret_cast<char*>(data), n);
        }
        if (data) Free(data);
        return out;
    }

    void collect(Window w, std::vector<Window>& out, int depth) {
        out.push_back(w);
        // The root is at depth 0; windows down to depth 5 are listed, but the children of those at
        // depth 5 are not asked for.
        if (depth > 4) return;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        // Zero means the query failed, for instance because the window has just gone. It stays in
        // the list, and later calls on it fail in their turn.
        if (QueryTree(dpy, w, &root, &parent, &children, &n) == 0) return;
        // The children are copied so that Xlib's array can be freed before the recursion.
        std::vector<Window> kids(children, children + n);
        if (children) Free(children);
        for (Window c : kids) collect(c, out, depth + 1);
    }
};

XDisplay::XDisplay() : x_(std::make_unique<Lib>()) {
    if (!x_->load()) return;
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return;
    // Windows that vanish while we look at them are no error of the test.
    x_->SetErrorHandler([](Display*, void*) { return 0; });
    // Starting from the pid keeps test processes running side by side apart: pid 1234 gives 90 +
    // 34 = 124, then 131, 138 and so on below 990.
    for (int n = 90 + (::getpid() % 400); n < 990 && !ready_; n += 7) {
        // Either the socket or the lock file marks a display number as taken.
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
            std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            continue;
        std::string name = ":" + std::to_string(n);
        server_ = std::make_unique<Child>(Child::Options{
            {"/usr/bin/Xvfb", name, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"}, {}, {}, {}, {}});
        auto until = std::chrono::steady_clock::now() + 20s;
        // OpenDisplay returns null until the server listens, hence the retries. If the server
        // exits, perhaps because another took the number first, the loop ends early and the next
        // number is tried.
        while (std::chrono::steady_clock::now() < until && server_->running()) {
            if ((x_->dpy = x_->OpenDisplay(name.c_str()))) break;
            std::this_thread::sleep_for(20ms);
        }
        if (x_->dpy) {
            name_ = name;
            ready_ = true;
        } else {
            // Destroying the Child kills a server that never answered, before another is started.
            server_.reset();
        }
    }
}

// The connection is closed while the server still lives, since Xlib treats a lost server as a
// fatal error. SIGTERM lets Xvfb remove its socket and lock file; if it has not ended after ten
// seconds, the Child destructor kills it.
XDisplay::~XDisplay() {
    if (x_ && x_->dpy) x_->CloseDisplay(x_->dpy);
    if (server_) {
        server_->signal(SIGTERM);
        server_->wait(10s);
    }
}

std::optional<WindowInfo> XDisplay::wait_for_window(const std::string& title, std::chrono::milliseconds limit) {
    if (!ready_) return std::nullopt;
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        // The tree is read afresh each round, because windows come, go and may be moved under
        // another parent in the meantime.
        std::vector<Window> all;
        x_->collect(x_->DefaultRootWindow(x_->dpy), all, 0);
        for (Window w : all) {
            if (x_->title(w) != title) continue;
            XWindowAttributes a{};
            // A window can have its title before it is shown. IsViewable requires it and all its
            // ancestors to be mapped, so the size returned is that of a window really on display.
            if (x_->GetWindowAttributes(x_->dpy, w, &a) && a.map_state == IsViewable)
                return WindowInfo{w, a.width, a.height};
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> XDisplay::min_size(unsigned long window) {
    XSizeHints hints{};
    long supplied = 0;
    if (!x_->GetWMNormalHints(x_->dpy, window, &hints, &supplied)) return std::nullopt;
    // The minimum fields mean something only when the program has set this flag; without it there
    // is no minimum to report.
    if (!(hints.flags & PMinSize)) return std::nullopt;
    return std::make_pair(hints.min_width, hints.min_height);
}

// Sends the message a window manager sends when the user clicks the close button, so the program
// can run its own closing steps. A true result says only that the event was sent, not that the
// window has closed.
bool XDisplay::close_window(unsigned long window) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = x_->InternAtom(x_->dpy, "WM_PROTOCOLS", 0);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(x_->InternAtom(x_->dpy, "WM_DELETE_WINDOW", 0));
    ev.xclient.data.l[1] = 0;  // CurrentTime
    // An event mask of 0 delivers the event to the client that created the window.
    bool sent = x_->SendEvent(x_->dpy, window, 0, 0, &ev) != 0;
    // Xlib buffers requests; without the flush the message could stay in this process.
    x_->Flush(x_->dpy);
    return sent;
}

bool XDisplay::press_ctrl_key(unsigned long window, const std::string& key) { return press(window, {key}, true); }

bool XDisplay::press_keys(unsigned long window, const std::vector<std::string>& keys) {
    return press(window, keys, false);
}

bool XDisplay::press(unsigned long window, const std::vector<std::string>& keys, bool with_ctrl) {
    if (!ready_ || !x_->load_xtest()) return false;
    const unsigned char ctrl = x_->KeysymToKeycode(x_->dpy, x_->StringToKeysym("Control_L"));
    std::vector<unsigned char> codes;
    for (const auto& key : keys) codes.push_back(x_->KeysymToKeycode(x_->dpy, x_->StringToKeysym(key.c_str())));
    // Keycode 0 means that no key yields the symbol. All names are looked up before anything is
    // sent, so one unknown name leaves the window untouched. Shift is not pressed: "a" and "A"
    // share a keycode and do the same here.
    if (!ctrl || std::find(codes.begin(), codes.end(), 0) != codes.end()) return false;
    constexpr int RevertToParent = 2;
    // Simulated keys go to whichever window has the focus, as real ones do, so the focus is set
    // first.
    x_->SetInputFocus(x_->dpy, window, RevertToParent, 0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // A menu that a key opens is given the time to show before the next.
        if (i > 0) std::this_thread::sleep_for(300ms);
        std::vector<std::pair<unsigned char, int>> steps = {{codes[i], 1}, {codes[i], 0}};
        // Ctrl goes down first and up last, so the key is both pressed and released while it is
        // held.
        if (with_ctrl) steps = {{ctrl, 1}, {codes[i], 1}, {codes[i], 0}, {ctrl, 0}};
        for (auto [keycode, down] : steps) x_->TestFakeKeyEvent(x_->dpy, keycode, down, 0);
        // Sync returns only after the server has processed the requests, so the key events are out
        // before the pause or the return.
        x_->Sync(x_->dpy, 0);
    }
    return true;
}

}  // namespace ziwei::testing
