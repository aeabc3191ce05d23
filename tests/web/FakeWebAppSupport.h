#pragma once

// Short forms of the stand-in web application's injected failures.

#include "tools/webapp/FakeWebApp.h"

namespace qv::test {

inline dev::Injection failWith(std::string method, std::string pathPrefix, int status, std::string body,
                               int count = 1) {
    dev::Injection injection;
    injection.method = std::move(method);
    injection.pathPrefix = std::move(pathPrefix);
    injection.kind = dev::Injection::Kind::status;
    injection.status = status;
    injection.body = std::move(body);
    injection.count = count;
    return injection;
}

inline dev::Injection dropConnection(std::string method, std::string pathPrefix, int count = 1) {
    dev::Injection injection;
    injection.method = std::move(method);
    injection.pathPrefix = std::move(pathPrefix);
    injection.kind = dev::Injection::Kind::drop;
    injection.count = count;
    return injection;
}

inline dev::Injection stall(std::string method, std::string pathPrefix, std::chrono::milliseconds duration,
                            int count = 1) {
    dev::Injection injection;
    injection.method = std::move(method);
    injection.pathPrefix = std::move(pathPrefix);
    injection.kind = dev::Injection::Kind::stall;
    injection.stall = duration;
    injection.count = count;
    return injection;
}

} // namespace qv::test
