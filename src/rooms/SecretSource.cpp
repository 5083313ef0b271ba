/*
 * Fills buffers with the kernel's random bytes and spells them as hexadecimal text; Hex draws its
 * bytes through Fill, so a failing generator stops both.
 */
#include "rooms/SecretSource.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__linux__)
#include <sys/random.h>
#else
#include <unistd.h>
#endif

namespace bv {

void SecretSource::Fill(void* out, std::size_t count) {
    auto* at = static_cast<unsigned char*>(out);
    while (count > 0) {
#if defined(__linux__)
        // getrandom may hand over fewer bytes than asked, so the loop moves on by what came.
        const ssize_t n = getrandom(at, count, 0);
#else
        // getentropy gives at most 256 bytes a call.
        const std::size_t want = count < 256 ? count : 256;
        const ssize_t n = getentropy(at, want) == 0 ? static_cast<ssize_t>(want) : -1;
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            std::perror("the system's random generator failed");
            std::abort();
        }
        at += n;
        count -= static_cast<std::size_t>(n);
    }
}

std::string SecretSource::Hex(std::size_t chars) {
    static const char* hex = "0123456789abcdef";
    // Rounded up for an odd count: 5 digits draw 3 bytes, and the last gives only its low half.
    std::vector<unsigned char> bytes((chars + 1) / 2);
    Fill(bytes.data(), bytes.size());
    std::string t;
    t.reserve(chars);
    for (unsigned char b : bytes) {
        t.push_back(hex[b & 0xf]);
        if (t.size() < chars) t.push_back(hex[b >> 4]);
    }
    return t;
}

}  // namespace bv
