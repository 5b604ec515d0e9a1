// `ziwei-cloud-dev`: the development cloud service on 127.0.0.1 (port 8080
// unless told otherwise), for trying the cloud account without a remote
// service:
//
//   ./build/ziwei-cloud-dev &
//   ZIWEI_DEV=1 make run
//
// Captcha answers and activation and reset codes appear on its console.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "app/platform/stop_signals.hpp"
#include "cloud_dev_service.hpp"

int main(int argc, char** argv) {
    using namespace ziwei::tools;
    DevOptions options;
    CLI::App app{"ziwei-cloud-dev: a development cloud service (accounts and charts in memory)", "ziwei-cloud-dev"};
    app.add_option("--port", options.port, "port on 127.0.0.1 (0: any free port, printed at start)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--quota", options.quota, "charts per account")->check(CLI::NonNegativeNumber);
    std::string outcomes;
    for (auto o : OUTCOMES) outcomes += (outcomes.empty() ? "" : ", ") + std::string(o);
    app.add_option("--outcome", options.outcome,
                   "how to answer every request: " + outcomes + " (POST /dev/outcome changes it)")
        ->check(CLI::IsMember(std::vector<std::string>(OUTCOMES.begin(), OUTCOMES.end())));
    app.add_option("--tls-cert", options.tls_cert, "serve HTTPS with this certificate (PEM)");
    app.add_option("--tls-key", options.tls_key, "the certificate's private key (PEM)");
    CLI11_PARSE(app, argc, argv);

    // SIGINT and SIGTERM end the service through a waiting thread.
    const sigset_t stop_signals = ziwei::app::block_stop_signals();

    DevCloud service(options);
    const int port = service.bind();
    if (port < 0) {
        std::fprintf(stderr, "ziwei-cloud-dev: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    const bool tls = !options.tls_cert.empty();
    std::printf("ziwei-cloud-dev: listening on %s://127.0.0.1:%d (quota %d charts per account)\n",
                tls ? "https" : "http", port, options.quota);
    std::fflush(stdout);

    std::thread([&service, stop_signals] {
        ziwei::app::wait_for_stop(stop_signals);
        service.stop();
    }).detach();
    service.run();
    std::fflush(stdout);
    std::_Exit(0);
}
