#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qv {

/// The address built into this build of Quorvane (the CMake cache option QV_WEB_BASE_URL).
QUrl builtInWebAppAddress();

/// The web application's address, evaluated afresh on every call: the trimmed value of
/// QUORVANE_WEB_BASE_URL when it is set and not blank, else the built-in address. None when the text does
/// not parse as a usable address (the built-in address is not used then).
std::optional<QUrl> webAppAddressFromEnvironment();

/// Parses a web-app address: an absolute http or https address with a host. A plain-http address is
/// accepted only for a loopback host, because the session token travels to it as a bearer token.
std::optional<QUrl> parseWebAppAddress(const QString& text);

/// True for "localhost" and for IPv4/IPv6 loopback addresses.
bool isLoopbackHost(const QString& host);

/// True for an absolute http or https address with a host.
bool isHttpAddress(const QUrl& url);

/// Appends `encodedPath` (starting with "/", already percent-encoded) to the address's path, so a path
/// the address already has stays in front: "https://a.example/app" + "/api/x" gives
/// "https://a.example/app/api/x". Query and fragment of the address are kept.
QUrl appendingPath(const QUrl& base, const QString& encodedPath);

/// A value the web application gave as one path segment (a clip id, a share token) can be one: it is not
/// empty and not made of dots only. Qt undoes the escaping of "%2E" and removes dot segments, so such a
/// value would reach the server as a real "." or ".." segment whatever the encoding.
bool isUsablePathSegment(const QString& segment);

/// Percent-encodes a value that must stay one path segment (a clip id, a share token): "/", "?", "#", "%"
/// and every non-ASCII character are escaped, and a segment of only dots is escaped so that no
/// "." or ".." segment reaches the server.
QString encodedPathSegment(const QString& segment);

} // namespace qv
