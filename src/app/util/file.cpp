/*
 * Reads whole files through a stream, and replaces them through a temporary sibling that takes the
 * target's name only after its bytes are written, synced and closed.
 */
#include "app/util/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace ziwei::app {

namespace fs = std::filesystem;

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may accept only part: of 10 bytes with 4 taken, the next round sends the remaining
        // 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool read_whole_file(const fs::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int write_private_file(const fs::path& file, std::string_view bytes) {
    // mkstemp creates the file with mode 0600 whatever the umask says.
    std::string temp = file.string() + ".XXXXXX";
    // The six X's are replaced in place, so temp then holds the real name that rename and unlink
    // use.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    ::fchmod(fd, S_IRUSR | S_IWUSR);  // where the file system cannot, it stays as created
    int err = 0;
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) err = errno;
    // An error already recorded wins over one from close.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(temp.c_str());
    return err;
}

}  // namespace ziwei::app
