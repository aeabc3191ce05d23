// qv-webapp-dev [--port N] [--absolute-upload-url] [--deny-sign-in TEXT]: runs the stand-in web application
// on 127.0.0.1 until interrupted. --deny-sign-in makes its authorisation page refuse every sign-in with
// error "access_denied" and TEXT as the error description. Prints its address on the first line of standard
// output; logs method, path and status of each request on standard error (never queries, tokens or bodies).

#include "tools/webapp/FakeWebApp.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    qv::dev::FakeWebApp::Options options;
    options.logRequests = true;
    std::optional<std::string> denial;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else if (argument == "--absolute-upload-url") {
            options.absoluteUploadUrl = true;
        } else if (argument == "--deny-sign-in" && i + 1 < argc) {
            denial = argv[++i];
        } else {
            std::cerr << "usage: qv-webapp-dev [--port N] [--absolute-upload-url] [--deny-sign-in TEXT]\n";
            return 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Block them before the server's threads start, so that only sigwait below receives them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        qv::dev::FakeWebApp app(options);
        if (denial) {
            app.setAuthorizeBehaviour({std::nullopt, std::string("access_denied"), denial});
        }
        std::cout << app.baseUrl() << std::endl;
        std::cerr << "qv-webapp-dev: serving on " << app.baseUrl()
                  << "; run Quorvane with QUORVANE_WEB_BASE_URL=" << app.baseUrl() << std::endl;
        int received = 0;
        sigwait(&signals, &received);
        app.stop();
    } catch (const std::exception& error) {
        std::cerr << "qv-webapp-dev: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
