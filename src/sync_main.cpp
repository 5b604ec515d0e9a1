// `ziwei-sync --config FILE`: the self-hostable sync service. It brings the
// database's schema up to date, then serves the cloud account's paths on
// the configured address until SIGINT or SIGTERM. Its log is its standard
// error (the journal under systemd): the start, failures, and, with no mail
// server configured, the codes for the administrator to pass on. Passwords
// and tokens are never written.
#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "app/http/server.hpp"
#include "app/platform/stop_signals.hpp"
#include "app/sync/sync_config.hpp"
#include "app/sync/sync_service.hpp"

namespace {

void say(const std::string& line) {
    std::fprintf(stderr, "ziwei-sync: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) try {
    using namespace ziwei::app;
    std::string config_file = "/etc/ziwei-sync/ziwei-sync.ini";
    CLI::App cli{"ziwei-sync: the cloud account and chart sync service, on PostgreSQL", "ziwei-sync"};
    cli.add_option("--config", config_file, "the configuration file")->capture_default_str();
    CLI11_PARSE(cli, argc, argv);

    const sigset_t stop_signals = block_stop_signals();
    const sync::SyncConfig config = sync::load_sync_config(config_file);
    sync::SyncService service(config, say);
    say("database schema at version " + std::to_string(service.migrate()));
    if (config.mail.url.empty())
        say("no mail server configured ([mail] url): activation and reset codes are written to this log");
    ServerOptions options;
    options.address = config.listen;
    options.port = config.port;
    options.own_page_only = false;
    options.max_body = sync::MAX_REQUEST_BYTES;
    auto server = start_server(options, service.router());
    say("listening on http://" + config.listen + ":" + std::to_string(server->port()));
    wait_for_stop(stop_signals);
    say("stopping");
    server->shutdown();
    return 0;
} catch (const std::exception& e) {
    say(e.what());
    return 1;
}
