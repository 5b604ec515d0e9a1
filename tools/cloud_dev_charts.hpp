// The charts of the development cloud service: each account keeps at most
// `quota` charts, keyed by the client's own id (clientChartId), so that an
// upload of a chart already there updates it instead of adding one; the
// list is newest change first, in pages. Every operation takes the account
// the request's token names (null: not logged in) and gives the reply
// envelope. Not thread-safe: the service calls it under its lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud_dev_accounts.hpp"

namespace ziwei::tools {

class DevCharts {
public:
    explicit DevCharts(int quota) : quota_(quota) {}

    Json quota(const DevAccount* account) const;
    // One chart: {"clientChartId", "title", "chartJson", "engineVersion"}.
    Json upload(DevAccount* account, const Json& body);
    // {"charts": [chart, …]}: each stored or skipped, the counts in the reply.
    Json upload_many(DevAccount* account, const Json& body);
    // `page` and `size` as the query gave them ("" when absent): whole
    // numbers of at least 1, else 1 and 10.
    Json list(const DevAccount* account, const std::string& page, const std::string& size) const;
    // One chart with its record: {"chartId", "clientChartId", "title",
    // "chartJson", "engineVersion", "updatedAt"}.
    Json fetch(const DevAccount* account, const std::optional<std::string>& chart_id) const;
    // `chart_id` the service's id, absent when the request named none.
    Json remove(DevAccount* account, const std::optional<std::string>& chart_id);

private:
    Json quota_of(const DevAccount& a) const;
    std::optional<Json> store_chart(DevAccount& a, const Json& item, bool* created);

    int quota_;
    std::uint64_t next_chart_ = 1, serial_ = 0;
};

}  // namespace ziwei::tools
