// `ziwei-cast`: casts charts on the command line with the parameters of the
// chart route (the casting rules as --year-boundary, --midnight-rule,
// --leap-rule, --sihua and --solar-date), printing the text drawing or the chart document; with --at
// DATE or --flying, the time layers or the palaces' flights as well (under
// the drawing, or instead of the document as the route's reply); with
// --extras, the palaces' four rings and the centre facts (under the
// drawing, or as the extras route's reply, the year's rings too with --at);
// with --layer decade|year, the text the page copies (the chart, that layer
// at --at, the rings and centre facts: the text route's bytes); with
// --batch, one JSON object of parameters per input line and one output
// line (the document, or {"error": message}) per input line, in order,
// cast on every processor (--jobs) with a progress line on standard error
// when asked or watched (--progress).
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/doc/batch.hpp"
#include "app/doc/chart_text.hpp"
#include "app/doc/document.hpp"
#include "app/doc/extras_document.hpp"
#include "app/doc/layer_document.hpp"
#include "app/util/chinese_script.hpp"
#include "app/util/json.hpp"
#include "app/util/params.hpp"
#include "app/util/text.hpp"
#include "core/chart.hpp"
#include "core/extras.hpp"
#include "core/feixing.hpp"
#include "core/render.hpp"
#include "core/render_layers.hpp"
#include "core/yunxian.hpp"

namespace {

using ziwei::app::ParamMap;

// The one way a result leaves the program: written, then flushed when asked.
// A lost result is a failure, never a success: the first failed write or
// flush is kept and everything after it is dropped.
class Output {
public:
    void write(std::string_view text) {
        if (failed()) return;
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) fail();
    }
    void flush() {
        if (failed()) return;
        errno = 0;
        if (std::fflush(stdout) != 0) fail();
    }
    bool failed() const { return error_ != 0; }
    // 0 when every result was written; otherwise 1 after saying why on
    // standard error.
    int finish() {
        flush();
        if (!failed()) return 0;
        std::fprintf(stderr, "无法写出结果：%s\n", std::strerror(error_));
        return 1;
    }

private:
    void fail() { error_ = errno ? errno : EIO; }
    int error_ = 0;  // errno of the first write or flush that failed
};

// Standard input in large reads. Before a read that would wait for the
// writer, `before_wait` runs: it hands out the answers so far, so a program
// that writes one line and waits for its answer gets it, while a file or a
// busy pipe is read at full speed into a large output buffer.
class Input {
public:
    explicit Input(std::function<void()> before_wait) : before_wait_(std::move(before_wait)) {}

    // The next line without its line end (a last line may lack one); false
    // at the end of the input or when it cannot be read.
    bool next_line(std::string_view& line) {
        if (start_ > 0 && start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        }
        for (;;) {
            const std::size_t end = buffer_.find('\n', start_ + scanned_);
            if (end != std::string::npos) {
                line = std::string_view(buffer_).substr(start_, end - start_);
                start_ = end + 1;
                scanned_ = 0;
                return true;
            }
            scanned_ = buffer_.size() - start_;
            if (ended_) {
                if (start_ == buffer_.size()) return false;
                line = std::string_view(buffer_).substr(start_);
                start_ = buffer_.size();
                scanned_ = 0;
                return true;
            }
            fill();
        }
    }

private:
    static constexpr std::size_t CHUNK = 1 << 16;

    void fill() {
        // What was handed out is done with: keep only the partial line.
        if (start_ > 0) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        if (!ready()) before_wait_();
        const std::size_t have = buffer_.size();
        buffer_.resize(have + CHUNK);
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer_.data() + have, CHUNK);
            if (n > 0) {
                buffer_.resize(have + static_cast<std::size_t>(n));
                return;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Standard input was left non-blocking: wait for it.
                pollfd fd{STDIN_FILENO, POLLIN, 0};
                ::poll(&fd, 1, -1);
                continue;
            }
            buffer_.resize(have);
            ended_ = true;  // the end, or an input that cannot be read
            return;
        }
    }

    // True when a read would not wait.
    static bool ready() {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        int n;
        while ((n = ::poll(&fd, 1, 0)) < 0 && errno == EINTR) {
        }
        return n != 0;
    }

    std::function<void()> before_wait_;
    std::string buffer_;
    std::size_t start_ = 0;    // where the next line starts
    std::size_t scanned_ = 0;  // bytes after start_ known to hold no line end
    bool ended_ = false;
};

// ------------------------------------------------------------ batch progress

// The progress of a batch on standard error: one line, redrawn at most four
// times a second, with the lines done, lines per second, errors so far and,
// for an input file of known size, the share read and the time left; wiped
// at the end. With `summary`, a last line that stays: lines, errors, seconds.
class Progress {
public:
    Progress(bool shown, bool summary) : shown_(shown), summary_(summary) {
        if (!shown_ && !summary_) return;
        start_ = last_ = Clock::now();
        struct stat st{};
        if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
            const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
            if (st.st_size > 0 && at >= 0 && at < st.st_size) total_ = static_cast<std::uint64_t>(st.st_size - at);
        }
        if (shown_) draw(start_);
    }
    bool active() const { return shown_ || summary_; }

    // `lines` more answers written, `errors` of them errors, after reading
    // `bytes` of input.
    void add(std::uint64_t lines, std::uint64_t errors, std::uint64_t bytes) {
        lines_ += lines;
        errors_ += errors;
        bytes_ += bytes;
        if (!shown_) return;
        const auto now = Clock::now();
        if (now - last_ >= std::chrono::milliseconds(250)) draw(now);
    }

    void finish() {
        if (shown_ && drawn_ > 0) {
            // Blanks over the last drawing, then back to the line's start.
            std::string wipe = "\r" + std::string(drawn_, ' ') + "\r";
            std::fwrite(wipe.data(), 1, wipe.size(), stderr);
        }
        if (summary_) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
            std::fprintf(stderr, "共 %s 行，错误 %s 行，用时 %.2f 秒\n", grouped(lines_).c_str(),
                         grouped(errors_).c_str(), seconds);
        }
        std::fflush(stderr);
    }

private:
    using Clock = std::chrono::steady_clock;

    // 1234567 as "1,234,567".
    static std::string grouped(std::uint64_t n) {
        std::string digits = std::to_string(n), out;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
            out.push_back(digits[i]);
        }
        return out;
    }

    void draw(Clock::time_point now) {
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::string text = "\r已完成 " + grouped(lines_) + " 行";
        if (seconds > 0.05)
            text += " · 每秒 " + grouped(static_cast<std::uint64_t>(static_cast<double>(lines_) / seconds)) + " 行";
        text += " · 错误 " + grouped(errors_);
        if (total_ > 0) {
            const double share = std::min(1.0, static_cast<double>(bytes_) / static_cast<double>(total_));
            char buf[64];
            std::snprintf(buf, sizeof buf, " · %.0f%%", share * 100);
            text += buf;
            if (share > 0 && seconds > 0.05) {
                // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, so adding a half rounds to nearest
                const auto left = static_cast<long long>(seconds * (1 - share) / share + 0.5);
                std::snprintf(buf, sizeof buf, " · 剩余 %lld:%02lld:%02lld", left / 3600, left / 60 % 60, left % 60);
                text += buf;
            }
        }
        // A shorter line than the last leaves no tail of the old one.
        const std::size_t size = text.size() - 1;
        if (size < drawn_) text.append(drawn_ - size, ' ');
        drawn_ = std::max(drawn_, size);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

    bool shown_;
    bool summary_;
    Clock::time_point start_{}, last_{};
    std::uint64_t total_ = 0;  // bytes of the input file still to read at the start; 0: unknown
    std::uint64_t lines_ = 0, errors_ = 0, bytes_ = 0;
    std::size_t drawn_ = 0;  // bytes of the longest line drawn
};

// Every answer is a document, which opens with its "meta" member, or an error.
bool is_error(std::string_view answer) { return answer.starts_with("{\"error\""); }

// ------------------------------------------------------------ batch casting

// One line after another on this thread.
int run_batch_serial(Output& out, Progress& progress) {
    std::uint64_t errors = 0;
    const auto write_line = [&out, &errors](std::string_view text) {
        out.write(text);
        out.write("\n");
        errors += is_error(text);
    };
    Input in([&out] { out.flush(); });
    std::string_view line;
    std::uint64_t lines = 0, bytes = 0;
    while (!out.failed() && in.next_line(line)) {
        bytes += line.size() + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ziwei::app::batch_line(line, write_line);
        if (progress.active() && ++lines % 64 == 0) {
            progress.add(lines, errors, bytes);
            lines = errors = bytes = 0;
        }
    }
    progress.add(lines, errors, bytes);
    return out.finish();
}

// A run of consecutive input lines and, once cast, their answers.
struct Chunk {
    std::string input;   // the lines, each ended by a line feed
    std::size_t lines = 0;
    std::size_t bytes = 0;  // of input read, line ends as they came
    std::string output;  // the answers, each ended by a line feed
    std::uint64_t errors = 0;
    bool done = false;   // under the pool's lock
};

// Lines are cast on `jobs` threads a chunk at a time and written in input
// order by this thread. At most WINDOW_PER_JOB chunks per thread are read
// ahead of the last one written, so memory does not grow with the input.
int run_batch_parallel(Output& out, Progress& progress, unsigned jobs) {
    // A chunk closes at LINES lines or BYTES bytes of input, whichever comes
    // first: small enough that the threads share the work evenly, large
    // enough that handing it over costs little.
    constexpr std::size_t LINES = 64;
    constexpr std::size_t BYTES = 256 * 1024;
    constexpr std::size_t WINDOW_PER_JOB = 4;
    const std::size_t window_size = WINDOW_PER_JOB * jobs;

    std::mutex mutex;
    std::condition_variable work_ready, chunk_done;
    std::deque<Chunk*> queue;  // read, not yet taken by a thread
    bool stopping = false;

    const auto cast = [](Chunk& c) {
        const auto answer = [&c](std::string_view text) {
            c.output.append(text);
            c.output.push_back('\n');
            c.errors += is_error(text);
        };
        std::string_view rest = c.input;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ziwei::app::batch_line(line, answer);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            for (;;) {
                work_ready.wait(lock, [&] { return stopping || !queue.empty(); });
                if (queue.empty()) return;
                Chunk* c = queue.front();
                queue.pop_front();
                lock.unlock();
                cast(*c);
                lock.lock();
                c->done = true;
                chunk_done.notify_all();
            }
        });

    std::deque<std::unique_ptr<Chunk>> window;  // in input order
    std::vector<std::unique_ptr<Chunk>> spare;  // written, kept for their capacity
    std::unique_ptr<Chunk> open;                // being filled

    const auto submit = [&] {
        if (!open || open->lines == 0) return;
        Chunk* c = open.get();
        window.push_back(std::move(open));
        {
            std::lock_guard lock(mutex);
            queue.push_back(c);
        }
        work_ready.notify_one();
    };
    // Writes the finished chunks at the head of the window; with `keep`
    // chunks at most left in flight, waiting for the head as needed.
    const auto write_done = [&](std::size_t keep) {
        while (!window.empty()) {
            Chunk& c = *window.front();
            {
                std::unique_lock lock(mutex);
                if (window.size() > keep) chunk_done.wait(lock, [&] { return c.done; });
                else if (!c.done) return;
            }
            out.write(c.output);
            progress.add(c.lines, c.errors, c.bytes);
            c.input.clear();
            c.output.clear();
            c.lines = c.bytes = 0;
            c.errors = 0;
            c.done = false;
            spare.push_back(std::move(window.front()));
            window.pop_front();
            if (out.failed()) return;
        }
    };

    Input in([&] {
        submit();
        write_done(0);
        out.flush();
    });
    std::string_view line;
    while (!out.failed() && in.next_line(line)) {
        if (!open) {
            if (spare.empty()) {
                open = std::make_unique<Chunk>();
            } else {
                open = std::move(spare.back());
                spare.pop_back();
            }
        }
        open->input.append(line);
        open->input.push_back('\n');
        open->bytes += line.size() + 1;
        if (++open->lines >= LINES || open->input.size() >= BYTES) {
            submit();
            write_done(window_size);
        }
    }
    if (!out.failed()) {
        submit();
        write_done(0);
    }
    {
        std::lock_guard lock(mutex);
        stopping = true;
        queue.clear();  // after a failed write nothing more is cast
    }
    work_ready.notify_all();
    for (auto& t : threads) t.join();
    return out.finish();
}

struct BatchOptions {
    unsigned jobs = 1;
    std::optional<bool> progress;  // unset: shown when standard error is a terminal
};

int run_batch(const BatchOptions& options) {
    // Documents are ~9 KB each: a large buffer turns them into few writes.
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    // By default the line is shown to someone watching a terminal, but not
    // to someone typing the lines there.
    const bool shown = options.progress.value_or(::isatty(STDERR_FILENO) && !::isatty(STDIN_FILENO));
    Progress progress(shown, options.progress.value_or(false));
    Output out;
    const int status = options.jobs > 1 ? run_batch_parallel(out, progress, options.jobs)
                                        : run_batch_serial(out, progress);
    progress.finish();
    return status;
}

// The processors this program may run on.
unsigned processor_count() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): what is not caught here (no memory) ends the program, as it should
int main(int argc, char** argv) {
    ::umask(077);  // whatever this program may ever create is the user's alone
    CLI::App app{"紫微斗数命令行起盘", "ziwei-cast"};
    struct Option {
        const char* name;
        const char* help;
        std::string value;
    };
    std::vector<Option> options = {
        {"date", "出生日期 年-月-日（默认 2000-01-01）", {}},
        {"time", "出生时间 时:分（默认 12:00）", {}},
        {"shichen", "只知时辰时代替 --time：早子 丑 寅 卯 辰 巳 午 未 申 酉 戌 亥 晚子；按该时辰正中起盘，不作真太阳时校正", {}},
        {"calendar", "solar 或 lunar（默认 solar）", {}},
        {"leap", "1 表示农历闰月", {}},
        {"gender", "male 或 female（默认 male）", {}},
        {"name", "姓名", {}},
        {"city", "出生城市", {}},
        {"longitude", "出生地东经度数（默认 120）", {}},
        {"tz", "出生地时区（IANA 名，如 Asia/Shanghai、America/Vancouver）；给出时按该时区当日的钟点与夏令时读出生时间", {}},
        {"bright", "亮度显示流派 hengyao、full 或 five", {}},
        {"year_boundary", "年界：lunar_newyear（正月初一，默认）或 lichun（立春）", {}},
        {"midnight_rule", "子时：zi_zheng（晚子时不换日，默认）或 zi_chu（晚子时换日）", {}},
        {"leap_rule", "闰月：next_month（作下月，默认）、same_month（作本月）或 split（十五日分界）", {}},
        {"sihua", "四化表：quanshu（全书，默认）、zhongzhou（中州）或自定义，如 庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机", {}},
        {"solar_date", "真太阳时跨日：clock（按钟表日期，默认）或 true_solar（按真太阳时日期）", {}},
    };
    // A parameter's option is its name with "-" for "_" (--year-boundary).
    for (auto& o : options) {
        std::string flag = o.name;
        for (char& c : flag)
            if (c == '_') c = '-';
        app.add_option("--" + flag, o.value, o.help);
    }
    std::string format = "text";
    app.add_option("--format", format, "输出 text（文字盘）或 json（命盘文档）")
        ->check(CLI::IsMember({"text", "json"}));
    std::string lang = "zh-Hans";
    app.add_option("--lang", lang, "文字盘与错误信息用的文字：zh-Hans（简体，默认）或 zh-Hant（繁體）；JSON 文档不变")
        ->check(CLI::IsMember({"zh-Hans", "zh-Hant"}));
    std::string at;
    auto* at_option = app.add_option("--at", at, "运限日期 年-月-日，或加时刻 年-月-日T时:分：大限、小限、流年、斗君、流月、流日（有时刻时另有流时）");
    bool flying = false;
    auto* flying_option = app.add_flag("--flying", flying, "飞星四化：各宫宫干的禄权科忌飞入之宫")->excludes(at_option);
    bool extras = false;
    app.add_flag("--extras", extras, "长生、博士、岁前、将前四环，命主、身主、来因宫、八字与借对宫星；与 --at 同用时另列该年的岁前、将前")
        ->excludes(flying_option);
    std::string layer;
    app.add_option("--layer", layer,
                   "打印页面“复制文本”的文字：命盘、该时间层次（decade 大限或 year 流年，日期见 --at）、四环与中宫资料")
        ->check(CLI::IsMember({"decade", "year"}))
        ->excludes(flying_option);
    bool batch = false;
    auto* batch_option =
        app.add_flag("--batch", batch, "每行读入一个参数 JSON 对象，每行输出一个文档或 {\"error\": …}");
    BatchOptions batch_options;
    batch_options.jobs = processor_count();
    app.add_option("--jobs", batch_options.jobs, "批量起盘所用线程数（默认为处理器数；1 为单线程），输出顺序与输入一致")
        ->check(CLI::Range(1u, 1024u))
        ->needs(batch_option);
    app.add_flag_callback(
           "--progress", [&batch_options] { batch_options.progress = true; },
           "在标准错误上显示批量进度（已完成行数、每秒行数、错误数，输入为文件时另有百分比与剩余时间），结束时另写一行汇总；标准错误为终端时默认显示进度")
        ->needs(batch_option);
    app.add_flag_callback("--no-progress", [&batch_options] { batch_options.progress = false; },
                          "不显示批量进度")
        ->needs(batch_option);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "ziwei-cast: " << e.what() << "\n\n" << app.help();
        return 2;
    }

    if (batch) return run_batch(batch_options);

    ParamMap params;
    for (const auto& o : options)
        if (!o.value.empty()) params[o.name].push_back(ziwei::app::to_valid_utf8(o.value));
    if (!at.empty()) params["at"].push_back(ziwei::app::to_valid_utf8(at));
    const auto script = ziwei::app::script_of_lang(lang).value_or(ziwei::app::Script::simplified);
    // Text for the reader's script; the name stays as it was typed.
    const auto for_reader = [&](const std::string& text) {
        return ziwei::app::for_script(text, script, {ziwei::app::pick(params, "name")});
    };
    try {
        std::string out;
        if (!layer.empty() && format == "text") {
            // The page's text: the same function as the text route, line feed included.
            params["layer"].push_back(layer);
            Output output;
            output.write(for_reader(ziwei::app::chart_text_from_params(params)));
            return output.finish();
        }
        if (format == "json") {
            if (extras) out = ziwei::app::to_json_text(ziwei::app::extras_from_params(params));
            else if (!at.empty()) out = ziwei::app::to_json_text(ziwei::app::luck_from_params(params));
            else if (flying) out = ziwei::app::to_json_text(ziwei::app::flying_from_params(params));
            else out = ziwei::app::document_text_from_params(params);
        } else {
            auto req = ziwei::app::read_chart_params(params);
            const auto chart = ziwei::core::build_chart(req.input);
            out = ziwei::core::render_text(chart);
            if (!at.empty()) {
                const auto moment = ziwei::app::read_at_moment(params);
                out += "\n\n" + ziwei::core::render_yunxian_text(ziwei::core::yunxian(chart, moment.date, moment.clock));
            }
            if (flying) out += "\n\n" + ziwei::core::render_feixing_text(ziwei::core::feixing(chart));
            if (extras) {
                std::optional<int> year_branch;
                if (!at.empty())
                    year_branch = ziwei::core::yunxian(chart, ziwei::app::read_at_moment(params).date).year_ganzhi % 12;
                out += "\n\n" + ziwei::core::render_extras_text(chart, ziwei::core::chart_extras(chart, year_branch));
            }
        }
        if (format == "text") out = for_reader(out);
        out.push_back('\n');
        Output output;
        output.write(out);
        return output.finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", ziwei::app::message_for_script(e.what(), script).c_str());
        return 1;
    }
}
