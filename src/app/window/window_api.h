/* The native window module's C interface, looked up with dlsym by the
 * launcher so that a machine without GTK or WebKit still starts (it falls
 * back to the browser). */
#ifndef ZIWEI_WINDOW_API_H
#define ZIWEI_WINDOW_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Shows `url` in a window titled `title` (UTF-8) whose page is width x height
 * pixels, never smaller than min_width x min_height (the window's menu bar
 * comes on top of both heights), and runs the event loop on the
 * calling thread until the window is closed or ziwei_window_quit is called.
 * Returns 0 then. Any failure (no display among them) returns non-zero with
 * the reason, NUL-terminated UTF-8, in `error` (at most error_size bytes). */
int ziwei_window_run(const char* title, const char* url, int width, int height, int min_width, int min_height,
                     char* error, size_t error_size);
typedef int (*ziwei_window_run_fn)(const char*, const char*, int, int, int, int, char*, size_t);

/* Asks a running (or about to run) window to close. Safe from any thread. */
void ziwei_window_quit(void);
typedef void (*ziwei_window_quit_fn)(void);

/* Writes `text` (UTF-8, written in Simplified Chinese as the program's texts
 * are) as a reader of `lang` ("zh-Hans" or "zh-Hant") reads it, into `out`:
 * NUL-terminated, at most out_size bytes. Returns the length of the whole
 * result as snprintf does (out_size or more: it was cut), or a negative
 * number when it has none. */
typedef int (*ziwei_window_convert_fn)(const char* lang, const char* text, char* out, size_t out_size);

/* Optional entries, called before ziwei_window_run when the module has them.
 * The converter writes the window's title and menu in the page's script
 * (the module links no conversion of its own); without one they stay as
 * written. The language is the one the window starts in ("zh-Hans" when
 * never set); the page's own messages change it afterwards. */
void ziwei_window_set_converter(ziwei_window_convert_fn convert);
typedef void (*ziwei_window_set_converter_fn)(ziwei_window_convert_fn);
void ziwei_window_set_lang(const char* lang);
typedef void (*ziwei_window_set_lang_fn)(const char*);

#define ZIWEI_WINDOW_LIBRARY "libziwei-window.so"

#ifdef __cplusplus
}
#endif

#endif
