/*
 * Reads the form before taking a stream slot, so a refused form costs no slot and can still answer
 * 400. The search runs inside the stream callback, where the result of each put goes back to the
 * search as its sign to carry on or stop.
 */
#include "app/api/find_routes.hpp"

#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "app/doc/birth_find.hpp"
#include "app/http/reply.hpp"
#include "app/http/streamed_reply.hpp"

namespace ziwei::app {

void register_find_routes(Router& router) {
    router.add("POST", "/api/find", [](const RouteRequest& req, httplib::Response& res) {
        std::shared_ptr<const FindSpec> spec;
        try {
            spec = std::make_shared<const FindSpec>(read_find_params(req.form()));
        } catch (const std::exception& e) {
            return send_json_error(res, 400, e.what());
        }
        StreamSlot slot = StreamSlot::take();
        if (!slot) return send_busy(res);
        res.status = 200;
        send_streamed(res, std::move(slot), "application/x-ndjson; charset=utf-8", [spec](const PiecePut& put) {
            // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
            const unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
            const FindSummary summary = find_births(
                *spec, jobs, [&](std::string_view match) { return put("{\"match\": ") && put(match) && put("}\n"); },
                [&](const FindProgress& p) { return put(find_progress_line(p)) && put("\n") && put(FLUSH_PIECE); });
            // A cancelled search gets no end line.
            if (summary.cancelled) return false;
            return put(find_end_line(summary, spec->cap)) && put("\n");
        });
    });
}

}  // namespace ziwei::app
