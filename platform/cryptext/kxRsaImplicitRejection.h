// RSA PKCS #1 v1.5 decryption that does not reveal whether the padding was valid.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

namespace kx::cryptext {

// Decrypts a big-endian ciphertext of the key's length and writes exactly `expected` bytes:
// the message when the ciphertext decrypts to a validly padded message of that length, else
// pseudo-random bytes derived from the ciphertext with a key made from the private key (the
// same bytes for the same ciphertext). Which of the two was written is not observable through
// the result, the time taken or the memory touched. Returns `expected`, or 0 when `expected`
// cannot be the length of a message under this key (0, or more than the key length less 11)
// or the RSA operation itself fails (a ciphertext not below the modulus).
size_t DecryptPkcs1ImplicitRejection(EVP_PKEY* key, const uint8_t* in, size_t inLen, uint8_t* out,
                                     size_t expected);

}  // namespace kx::cryptext
