#pragma once

// The SHA-256 digest by which the program tells its own kernel program file
// from any other, computed by OpenSSL's libcrypto.

#include <span>
#include <string>

namespace quillotron {

// The digest of `bytes` as 64 lower-case hexadecimal digits, as sha256sum
// prints it; empty when libcrypto could not compute it (for want of memory).
std::string Sha256Hex(std::span<const unsigned char> bytes);

}  // namespace quillotron
