#pragma once
/// SHA-256 (FIPS 180-4), for the digest of what was last posted under a
/// bulletin's name.
#include <string>
#include <string_view>

namespace nimbrel {

/// The SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}   // namespace nimbrel
