/* The native window module's C interface, looked up with dlsym by the
 * launcher so that a machine without GTK or WebKit still starts (it falls
 * back to the browser). */
#ifndef ZIWEI_WINDOW_API_H
#define ZIWEI_WINDOW_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Shows `url` in a window titled `title` (UTF-8) of width x height pixels,
 * never smaller than min_width x min_height, and runs the event loop on the
 * calling thread until the window is closed or ziwei_window_quit is called.
 * Returns 0 then. Any failure (no display among them) returns non-zero with
 * the reason, NUL-terminated UTF-8, in `error` (at most error_size bytes). */
int ziwei_window_run(const char* title, const char* url, int width, int height, int min_width,
                     int min_height, char* error, size_t error_size);
typedef int (*ziwei_window_run_fn)(const char*, const char*, int, int, int, int, char*, size_t);

/* Asks a running (or about to run) window to close. Safe from any thread. */
void ziwei_window_quit(void);
typedef void (*ziwei_window_quit_fn)(void);

#define ZIWEI_WINDOW_LIBRARY "libziwei-window.so"

#ifdef __cplusplus
}
#endif

#endif
