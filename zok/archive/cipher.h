// The archive's byte sum and its password cipher.
//
// byte_sum is the archive's only checksum: the 16-bit wrap-around sum of
// bytes as they lie in the file (after enciphering when writing, before
// deciphering when reading).
//
// The cipher is a keystream XORed onto the stored bytes. Its generator is a
// 48-bit counter X:Y:Z stepped as value * 65537 + 1 (mod 2^48); each step
// gives one 16-bit word X, low byte first. The keystream restarts from the
// password's state at the first stored byte of every block, so every block
// stream works on its own copy of a CipherState.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zok {

// Seed of the generator's high word when a password is turned into a state.
constexpr std::uint16_t CIPHER_SEED = 0x6B3D;
// Longest password read from the keyboard.
constexpr std::size_t MAX_PASSWORD = 59;

struct CipherState {
  std::uint16_t x;       // generator, high word
  std::uint16_t y;       // middle word
  std::uint16_t z;       // low word
  std::uint16_t check;   // x + y + z of the state made from the password
  std::uint8_t odd;      // the high byte of the last X is still owed to the next byte
};

// 16-bit wrap-around sum of `length` bytes.
[[nodiscard]] std::uint16_t byte_sum(const std::uint8_t* bytes, std::size_t length);
// Adds `length` bytes to a running sum and returns it.
[[nodiscard]] std::uint16_t add_byte_sum(std::uint16_t sum, const std::uint8_t* bytes,
                                         std::size_t length);

// Makes the state of a zero-ended password (at most 96 bytes are used).
void derive_cipher_state(const char* password, CipherState* state_ret);

// Enciphers or deciphers `length` bytes in place (the same operation); the
// state runs on, so a stream may be processed in pieces of any size.
void apply_keystream(CipherState* state, std::uint8_t* bytes, std::size_t length);

}  // namespace zok
