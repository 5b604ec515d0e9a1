/*
 * Reads files whole, and writes them from a string or from a source that makes its text in pieces.
 * The path writers wrap a string as a one-piece source, so both forms share one way down to
 * write_all. write_output_file finds what the path leads to and hands regular or absent files to
 * write_private_file, which fills a temporary file and renames it into place. Failures come back
 * as errno values, while an exception from a source passes on to the caller.
 */
#include "app/util/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace ziwei::app {

namespace fs = std::filesystem;

namespace {

bool write_all(int fd, std::string_view bytes) {
    // write may take only part of the bytes, so the view shrinks by what was taken until none is
    // left: of 10 bytes with 4 taken, 6 go to the next call. A call broken off by a signal (EINTR)
    // wrote nothing and is repeated.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool read_whole_file(const fs::path& file, std::string& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    std::string bytes;
    // The size only reserves memory. The loop reads until read returns 0, so a pipe or a file that
    // grows meanwhile is still read to its end.
    if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Kept before close, which may set errno itself.
        const int err = n < 0 ? errno : 0;
        ::close(fd);
        if (err != 0) {
            errno = err;
            return false;
        }
        out = std::move(bytes);
        return true;
    }
}

int write_to_descriptor(int fd, std::string_view bytes) { return write_all(fd, bytes) ? 0 : errno; }

namespace {

// Hands `source` a put that writes each piece to fd; 0 or the errno of the
// first write that failed (the source is then told to stop).
int write_pieces(int fd, const ByteSource& source) {
    int err = 0;
    source([fd, &err](std::string_view piece) {
        if (write_all(fd, piece)) return true;
        err = errno;
        return false;
    });
    return err;
}

// The source holds only a view, so the bytes must outlive it; the callers here use it up before
// they return.
ByteSource source_of(std::string_view bytes) {
    return [bytes](const std::function<bool(std::string_view)>& put) { put(bytes); };
}

}  // namespace

int write_output_file(const fs::path& file, std::string_view bytes) {
    return write_output_file(file, source_of(bytes));
}

int write_private_file(const fs::path& file, std::string_view bytes) {
    return write_private_file(file, source_of(bytes));
}

int write_output_file(const fs::path& file, const ByteSource& source) {
    // Follow the links by hand: the last one may point at a file not made yet.
    fs::path target = file;
    struct stat st {};
    for (int hops = 0;; ++hops) {
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return write_private_file(target, source);
            return errno;
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (hops == 40) return ELOOP;
        std::error_code ec;
        const fs::path link = fs::read_symlink(target, ec);
        if (ec) return ec.value();
        // A relative link counts from the folder of the link itself: /a/out pointing to b/x gives
        // /a/b/x.
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    if (S_ISREG(st.st_mode)) return write_private_file(target, source);
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // O_NOCTTY keeps a terminal opened here from becoming the controlling terminal of the process.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    int err = 0;
    try {
        err = write_pieces(fd, source);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

int write_private_file(const fs::path& file, const ByteSource& source) {
    // mkstemp creates the file with mode 0600 whatever the umask says.
    std::string temp = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    ::fchmod(fd, S_IRUSR | S_IWUSR);  // where the file system cannot, it stays as created
    int err = 0;
    try {
        err = write_pieces(fd, source);
    } catch (...) {
        // A source that fails leaves no half-written file behind.
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(temp.c_str());
    return err;
}

int write_to_descriptor(int fd, const ByteSource& source) { return write_pieces(fd, source); }

}  // namespace ziwei::app
