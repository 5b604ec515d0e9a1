// A chart query as a user or a program writes it: any bytes are refused
// with a message, or read into a query whose canonical text reads back to
// the same query, and that query is answered on a chart and its layers
// without a failure. Bytes that hold a JSON object go through the JSON form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/doc/chart_request.hpp"
#include "app/doc/query_answer.hpp"
#include "app/query/query.hpp"
#include "app/util/text.hpp"
#include "core/chart.hpp"
#include "core/yunxian.hpp"
#include "require.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace q = ziwei::app::query;
    static const ziwei::core::Chart chart = ziwei::core::build_chart(
        ziwei::app::read_chart_params({{"date", {"1990-05-12"}}, {"time", {"08:30"}}}).input);
    static const ziwei::core::Yunxian layers = ziwei::core::yunxian(
        chart, ziwei::core::Date{std::chrono::year{2026}, std::chrono::month{1}, std::chrono::day{3}});
    const std::string text = ziwei::app::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
    q::Query query;
    try {
        query = ziwei::app::read_query(text);
    } catch (const q::QueryError& e) {
        require(std::string_view(e.what()).size() > 0);
        return 0;
    }
    require(q::parse_query(q::query_text(query)) == query);
    std::vector<q::Evidence> evidence;
    for (bool borrow : {false, true}) {
        evidence.clear();
        const bool match = q::evaluate(query, chart, &layers, {borrow}, &evidence);
        require(match || evidence.empty());
        for (const q::Evidence& e : evidence)
            require(e.term >= 0 && static_cast<std::size_t>(e.term) < query.terms.size());
    }
    return 0;
}
