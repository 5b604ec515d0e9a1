// The ground reaching up into the engine: forbidden.
#pragma once
#include "core/models.hpp"
