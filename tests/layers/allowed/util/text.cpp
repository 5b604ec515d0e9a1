#include "core/utf8.hpp"
#include "app/util/text.hpp"
