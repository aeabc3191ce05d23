#include "model/Uuid.h"

namespace qv {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Uuid Uuid::random() {
    return UuidGenerator::forThisThread().next();
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kDigits[m_bytes[i] >> 4];
        text += kDigits[m_bytes[i] & 0x0F];
    }
    return text;
}

Json Uuid::toJson() const {
    return toString();
}

Uuid Uuid::fromJson(const Json& value) {
    const std::string text = json::toString(value);
    if (auto uuid = parse(text)) {
        return *uuid;
    }
    throw JsonError("not a UUID: \"" + text + "\"");
}

UuidGenerator::UuidGenerator() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    m_engine.seed(seed);
}

UuidGenerator::UuidGenerator(std::uint64_t seed)
    : m_engine(seed) {}

Uuid UuidGenerator::next() {
    std::array<std::uint8_t, 16> bytes{};
    const std::uint64_t a = m_engine();
    const std::uint64_t b = m_engine();
    for (std::size_t i = 0; i < 8; ++i) { // byte order fixed so seeded ids match on every machine
        bytes[i] = static_cast<std::uint8_t>(a >> (56 - 8 * i));
        bytes[8 + i] = static_cast<std::uint8_t>(b >> (56 - 8 * i));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

UuidGenerator& UuidGenerator::forThisThread() {
    thread_local UuidGenerator generator;
    return generator;
}

} // namespace qv
