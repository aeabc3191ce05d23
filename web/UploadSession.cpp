#include "web/UploadSession.h"

namespace qv {

UploadSession::UploadSession()
    : UploadSession(Configuration{}) {}

UploadSession::UploadSession(Configuration configuration)
    : m_configuration(std::move(configuration)) {
    if (!m_configuration.sleep) {
        m_configuration.sleep = sleepUnlessCancelled;
    }
}

UploadSession::~UploadSession() = default;

} // namespace qv
