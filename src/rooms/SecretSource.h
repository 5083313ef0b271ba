#pragma once
// Secrets (slot tokens, node ids) from the operating system's generator of strong randomness,
// read straight from the kernel: one system call for a whole token, where the standard
// library's random device costs far more per number.

#include <cstddef>
#include <string>

namespace bv {

class SecretSource {
  public:
    // `count` random bytes into `out`. The kernel's generator does not fail once it is seeded;
    // if it ever does, the program stops rather than hand out a guessable token.
    static void Fill(void* out, std::size_t count);
    // `chars` lower-case hexadecimal digits.
    static std::string Hex(std::size_t chars);
};

}  // namespace bv
