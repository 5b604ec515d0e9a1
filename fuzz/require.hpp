// The fuzz targets' one check: a property that does not hold ends the run
// as a crash, so libFuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

inline void require(bool ok) {
    if (!ok) std::abort();
}
