#pragma once
// The sign-in service as the command-line tools use it: the keyring under the service "Quorvane", or
// under the name in QV_WEB_KEYRING_SERVICE, so that tests never touch a developer's stored session.

#include "web/AppAuthService.h"
#include "web/FileSessionStore.h"
#include "web/SecretSessionStore.h"

#include <QString>
#include <memory>

namespace qv::tools {

inline AppAuthService makeToolAuthService() {
    AppAuthService::Services services;
    if (const QString service = qEnvironmentVariable("QV_WEB_KEYRING_SERVICE"); !service.isEmpty()) {
        services.sessionStore =
            std::make_shared<SecretSessionStore>(std::make_shared<FileSessionStore>(), service);
    }
    return AppAuthService(services);
}

} // namespace qv::tools
