#pragma once
#include "base/utf8.hpp"
