#include "base/utf8.hpp"
#include "app/util/text.hpp"
