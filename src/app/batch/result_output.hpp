// Where the answers of `ziwei-cast` go: one stream, written and flushed
// through this class alone, so that a lost answer is a failure, never a
// success. The first write or flush that fails is kept, everything after it
// is dropped, and finish() says why on standard error.
#pragma once

#include <cstdio>
#include <string_view>

namespace ziwei::app::batch {

class ResultOutput {
public:
    explicit ResultOutput(std::FILE* to = stdout) : to_(to) {}

    void write(std::string_view text);
    void flush();
    bool failed() const { return error_ != 0; }
    // Flushes, then gives 0 when every answer was written; otherwise 1 after
    // saying why on standard error.
    int finish();

private:
    void fail();
    std::FILE* to_;
    int error_ = 0;  // errno of the first write or flush that failed
};

}  // namespace ziwei::app::batch
