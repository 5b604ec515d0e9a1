/*
 * Turns search parameters into a FindSpec and walks the range it names, casting a chart for each
 * day, hour and gender and keeping as JSON those that fit the pillars and the query. The range is
 * cut into pieces of days that worker threads take by number from a shared counter, while the
 * calling thread collects the results strictly in that order and runs the callbacks. The mutex
 * guards the results and the count of pieces handed on; one condition variable serves both the
 * workers waiting for room and the caller waiting for a piece.
 */
#include "app/doc/birth_find.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "app/doc/chart_request.hpp"
#include "app/doc/layer_document.hpp"
#include "app/doc/query_answer.hpp"
#include "app/util/json_writer.hpp"
#include "app/util/text.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

namespace {

using namespace std::chrono;

constexpr int HOURS = 13;  // 早子, 丑 … 亥, 晚子
// Days in one piece of the walk: small enough to show progress and stop
// soon, large enough that handing pieces out costs nothing.
constexpr int PIECE_DAYS = 16;

// Minutes after midnight at the middle of each double hour: 早子 00:30, 丑
// 02:00 … 亥 22:00, 晚子 23:30 (as the chart reader casts a 时辰).
constexpr int middle_minutes(int hour) { return hour == 0 ? 30 : hour == 12 ? 23 * 60 + 30 : hour * 120; }

core::Date read_find_date(const ParamMap& params, const char* name, const char* label) {
    const std::string text = trim(pick(params, name));
    if (text.empty()) throw Error(std::string(label) + "（" + name + "）不能为空");
    const std::optional<core::Date> d = read_date(text);
    if (!d) throw Error(std::string(label) + "（" + name + "）格式不正确：" + shown_value(text) + "（应为 年-月-日）");
    return *d;
}

}  // namespace

FindSpec read_find_params(const ParamMap& params) {
    FindSpec spec;
    // The rules as the chart route reads them, and the cast a 时辰 gets.
    ParamMap base;
    // Only rules with a value are copied, so an absent one reaches read_chart_params as absent and
    // is settled there.
    for (const char* rule : {"year_boundary", "midnight_rule", "leap_rule", "sihua", "solar_date"})
        if (const std::string v = pick(params, rule); !v.empty()) base[rule].push_back(v);
    // read_chart_params is given a full moment, but this hour never reaches a chart: walk_piece
    // overwrites solar_datetime and gender for each cast.
    base["shichen"].push_back("午");
    if (!pick(params, "date").empty()) {
        if (!pick(params, "from").empty() || !pick(params, "to").empty())
            throw Error("已知日期（date）与日期范围（from、to）只能给一种");
        spec.from = spec.to = read_find_date(params, "date", "已知日期");
    } else {
        spec.from = read_find_date(params, "from", "起始日期");
        spec.to = read_find_date(params, "to", "结束日期");
        if (sys_days(spec.to) < sys_days(spec.from))
            throw Error("结束日期（to）早于起始日期（from）：" + date_text(spec.to) + " 早于 " + date_text(spec.from));
    }
    base["date"].push_back(date_text(spec.from));
    spec.base = read_chart_params(base).input;

    const std::string gender = trim(pick(params, "gender", "both"));
    if (gender == "both") spec.genders = {"male", "female"};
    else if (gender == "male" || gender == "female") spec.genders = {gender};
    else throw Error("性别（gender）不正确：" + shown_value(gender) + "（应为 male、female 或 both）");

    if (const std::string shichen = trim(pick(params, "shichen")); !shichen.empty()) {
        for (int h = 0; h < HOURS; ++h)
            if (shichen == SHICHEN_VALUES[h]) spec.hours = {h};
        if (spec.hours.empty())
            throw Error("时辰（shichen）不正确：" + shown_value(shichen) +
                        "（应为 早子、丑、寅、卯、辰、巳、午、未、申、酉、戌、亥、晚子 之一）");
    } else {
        for (int h = 0; h < HOURS; ++h) spec.hours.push_back(h);
    }

    if (const std::string pillars = trim(pick(params, "pillars")); !pillars.empty()) {
        std::vector<std::string> parts;
        std::string part;
        // The loop runs one step past the last byte so that the final pillar is flushed too. Empty
        // parts are dropped, so two spaces between pillars count as one; other white space does
        // not separate pillars.
        for (std::size_t i = 0; i <= pillars.size(); ++i) {
            if (i == pillars.size() || pillars[i] == ' ') {
                if (!part.empty()) parts.push_back(part);
                part.clear();
            } else {
                part.push_back(pillars[i]);
            }
        }
        if (parts.size() != 4)
            throw Error("四柱（pillars）应为年月日时四柱，以空格分开，不知的一柱写 ?：" + shown_value(pillars));
        for (std::size_t i = 0; i < 4; ++i) {
            // An open pillar stays an empty string, which walk_piece takes as a match for whatever
            // the chart has.
            if (parts[i] == "?" || parts[i] == "？") continue;
            if (core::jiazi_index(parts[i]) < 0)
                throw Error("四柱（pillars）的第 " + std::to_string(i + 1) + " 柱不是干支：" + shown_value(parts[i]));
            spec.pillars[i] = parts[i];
        }
    }

    spec.query = read_query(pick(params, "q"));
    spec.options = read_query_options(params);
    // `at` is read only for a query that needs it. Otherwise spec.at stays unset, whatever was
    // sent, and walk_piece builds no layers.
    if (spec.query.needs_moment()) {
        if (pick(params, "at").empty()) throw Error(std::string(query::QUERY_NEEDS_MOMENT));
        const LayerMoment at = read_at_moment(params);
        spec.at = at.date;
        spec.at_clock = at.clock;
    }
    return spec;
}

namespace {

// One piece of the walk and what it found.
struct Piece {
    std::vector<std::string> matches;
    std::int64_t charts = 0;
    // find_births waits on this flag, since a piece without matches would look the same as one not
    // yet walked.
    bool done = false;
};

// The matches of the days [first, first + days) into `piece`.
void walk_piece(const FindSpec& spec, sys_days first, int days, Piece& piece) {
    // Kept per thread so that its storage can be reused from cast to cast. A throw may leave it
    // half filled, but the catch below moves on before anything reads it.
    thread_local core::Chart chart;
    core::BirthInput input = spec.base;
    JsonWriter w;
    for (int d = 0; d < days; ++d) {
        const sys_days day = first + std::chrono::days{d};
        const core::Date date{day};
        const std::string date_str = date_text(date);
        for (int h : spec.hours) {
            // Hour 1 gives 120 minutes, 02:00, and hour 12 gives 1410, 23:30 of the same date, so
            // 早子 and 晚子 stand at the two ends of one civil day.
            input.solar_datetime = core::LocalDateTime{local_days{day.time_since_epoch()} + minutes{middle_minutes(h)}};
            for (const std::string& gender : spec.genders) {
                input.gender = gender;
                // Counted before the cast, so moments that throw or fail the tests are in the
                // total as well.
                ++piece.charts;
                try {
                    core::build_chart(input, chart);
                    const core::FourPillars& fp = chart.four_pillars;
                    const std::array<const std::string*, 4> have = {&fp.year, &fp.month, &fp.day, &fp.hour};
                    bool pillars = true;
                    for (std::size_t i = 0; i < 4 && pillars; ++i)
                        pillars = spec.pillars[i].empty() || *have[i] == spec.pillars[i];
                    if (!pillars) continue;
                    std::optional<core::Yunxian> layers;
                    // Built after the pillar test, so charts already ruled out cost no layers.
                    // Without a moment, evaluate gets a null pointer.
                    if (spec.at) layers = core::yunxian(chart, *spec.at, spec.at_clock);
                    if (!query::evaluate(spec.query, chart, layers ? &*layers : nullptr, spec.options)) continue;
                } catch (const std::exception&) {
                    continue;  // a moment the calendar or the layers cannot read
                }
                const core::Palace& ming = chart.palaces[core::PALACE_MING];
                w.clear();
                w.begin_object();
                w.key("date");
                w.string(date_str);
                w.key("shichen");
                w.string(SHICHEN_VALUES[h]);
                w.key("gender");
                w.string(gender);
                w.key("lunar");
                w.string(chart.lunar_text());
                w.key("pillars");
                w.string(chart.four_pillars.str());
                w.key("ming");
                w.begin_object();
                w.key("branch");
                w.string(ming.branch);
                w.key("stars");
                w.begin_array();
                for (const core::Star& s : ming.major_stars) w.string(s.name);
                w.end_array();
                w.end_object();
                w.end_object();
                piece.matches.emplace_back(w.view());
            }
        }
    }
}

void put_progress(JsonWriter& w, const FindProgress& p) {
    w.key("days_done");
    w.number(static_cast<long long>(p.days_done));
    w.key("days");
    w.number(static_cast<long long>(p.days));
    w.key("charts");
    w.number(static_cast<long long>(p.charts));
    w.key("found");
    w.number(static_cast<long long>(p.found));
}

}  // namespace

FindSummary find_births(const FindSpec& spec, unsigned jobs, const std::function<bool(std::string_view)>& on_match,
                        const std::function<bool(const FindProgress&)>& on_progress) {
    const sys_days first{spec.from};
    // Both ends count, hence the 1. The pieces round up: 40 days make (40 + 15) / 16 = 3, the last
    // with min(16, 40 - 32) = 8 days.
    const auto days = (sys_days{spec.to} - first).count() + 1;
    const std::size_t pieces = static_cast<std::size_t>((days + PIECE_DAYS - 1) / PIECE_DAYS);
    std::vector<Piece> results(pieces);
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::size_t emitted = 0;  // pieces handed on; guarded by `mutex`
    jobs = std::max(1U, std::min<unsigned>(jobs, static_cast<unsigned>(pieces)));
    // Workers run at most this far ahead of what has been handed on, so a
    // walk that stops early leaves little work done for nothing.
    const std::size_t window = 4 * static_cast<std::size_t>(jobs);

    const auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= pieces) return;
            {
                std::unique_lock lock(mutex);
                // With 2 jobs the window is 8, so piece 8 waits until piece 0 has been handed on.
                // The piece the caller waits for has i equal to `emitted`, which is always inside
                // the window, so the window can't hold back the very piece the caller needs.
                changed.wait(lock, [&] { return stop.load() || i < emitted + window; });
            }
            if (stop.load()) return;
            Piece piece;
            const auto from = static_cast<long long>(i) * PIECE_DAYS;
            walk_piece(spec, first + std::chrono::days{from},
                       static_cast<int>(std::min<long long>(PIECE_DAYS, days - from)), piece);
            piece.done = true;
            {
                std::lock_guard lock(mutex);
                results[i] = std::move(piece);
            }
            // All are woken because the caller and the workers share this condition; waking just
            // one could pick a worker that still has no room while the caller sleeps on.
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(work);

    FindSummary summary;
    summary.progress.days = days;
    for (std::size_t i = 0; i < pieces && !summary.capped && !summary.cancelled; ++i) {
        Piece piece;
        {
            std::unique_lock lock(mutex);
            // Waits for this very piece even if later ones are ready, which keeps the matches in
            // walk order.
            changed.wait(lock, [&] { return results[i].done; });
            piece = std::move(results[i]);
        }
        for (const std::string& m : piece.matches) {
            // Checked before the match is given, so `capped` means that one more was found:
            // exactly 1000 matches with a cap of 1000 leave it false.
            if (static_cast<std::size_t>(summary.progress.found) >= spec.cap) {
                summary.capped = true;
                break;
            }
            ++summary.progress.found;
            if (!on_match(m)) {
                summary.cancelled = true;
                break;
            }
        }
        // The whole piece counts even when the cap or a callback broke off its matches. After the
        // third piece of 40 days, 3 * 16 = 48 is cut to 40.
        summary.progress.charts += piece.charts;
        summary.progress.days_done = std::min<std::int64_t>(days, static_cast<std::int64_t>(i + 1) * PIECE_DAYS);
        {
            std::lock_guard lock(mutex);
            // Raised only after the piece's matches were given, so a slow on_match holds the
            // workers back instead of letting results pile up. The lock is needed because the wait
            // in `work` reads it.
            emitted = i + 1;
        }
        changed.notify_all();
        if (!summary.capped && !summary.cancelled && !on_progress(summary.progress)) summary.cancelled = true;
    }
    stop = true;
    changed.notify_all();
    for (auto& t : threads) t.join();
    return summary;
}

std::string find_progress_line(const FindProgress& p) {
    JsonWriter w;
    w.begin_object();
    w.key("progress");
    w.begin_object();
    put_progress(w, p);
    w.end_object();
    w.end_object();
    return std::string(w.view());
}

// The cap comes from the caller, since the summary doesn't hold it. A stop asked for by a callback
// leaves no mark in this line.
std::string find_end_line(const FindSummary& s, std::size_t cap) {
    JsonWriter w;
    w.begin_object();
    w.key("end");
    w.begin_object();
    put_progress(w, s.progress);
    w.key("cap");
    w.number(static_cast<long long>(cap));
    w.key("capped");
    w.boolean(s.capped);
    w.end_object();
    w.end_object();
    return std::string(w.view());
}

}  // namespace ziwei::app
