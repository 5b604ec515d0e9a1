#pragma once
// The birth as entered, as the store takes it, from a request read by the
// chart request reader: the one place the two meet, for the save route, the
// backup import and the tests.

#include "app/doc/chart_request.hpp"
#include "app/store/store.hpp"

namespace ziwei::app::store {

inline BirthEntry entry_of(const ChartRequest& req) {
    return {.category = req.category,
            .calendar = req.input_calendar,
            .date = req.input_date,
            .time = req.time_text,
            .leap = req.input_leap};
}

}  // namespace ziwei::app::store
