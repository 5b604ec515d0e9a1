#include "app/util/text.hpp"
#include "base/utf8.hpp"
