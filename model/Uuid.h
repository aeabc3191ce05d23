#pragma once

#include "model/Json.h"

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace qv {

// A 128-bit identifier. New ones are random (version 4, RFC 4122 variant). The text form is 32 upper-case
// hexadecimal digits in groups 8-4-4-4-12 joined by hyphens; parsing accepts either case. The JSON form
// is that text.
class Uuid {
public:
    // The all-zero identifier.
    constexpr Uuid() = default;
    explicit constexpr Uuid(const std::array<std::uint8_t, 16>& bytes)
        : m_bytes(bytes) {}

    // A new random identifier from the calling thread's UuidGenerator.
    static Uuid random();
    // None unless `text` is exactly the hyphenated form (any case, no braces or white space).
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }

    Json toJson() const;
    static Uuid fromJson(const Json& value); // JsonError unless a text that parses

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

// Source of new random identifiers. Each thread has its own, seeded from std::random_device; tests make
// ids reproducible with `UuidGenerator::forThisThread() = UuidGenerator(seed);`.
class UuidGenerator {
public:
    UuidGenerator();                            // seeded from std::random_device
    explicit UuidGenerator(std::uint64_t seed); // deterministic sequence

    Uuid next();

    // The generator Uuid::random() uses on the calling thread.
    static UuidGenerator& forThisThread();

private:
    std::mt19937_64 m_engine;
};

} // namespace qv
