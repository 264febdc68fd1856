// Splits a fuzz input into a stream and chunk sizes: the first byte seeds the
// sizes, so the fuzzer explores both the bytes and where they are cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wire::fuzz {

struct ChunkedInput
{
    std::string_view stream;
    std::vector<std::string_view> chunks;
};

inline ChunkedInput SplitFuzzInput(const std::uint8_t *data, std::size_t size)
{
    ChunkedInput input;
    if (size == 0) {
        return input;
    }
    std::uint32_t state = data[0];
    input.stream = std::string_view(reinterpret_cast<const char *>(data + 1), size - 1);
    for (std::size_t at = 0; at < input.stream.size();) {
        state = state * 1103515245u + 12345u;
        // Mostly short chunks, now and then a long one.
        const std::size_t length = (state >> 16) % 8 == 0 ? 1 + (state >> 8) % 4096 : 1 + (state >> 16) % 16;
        input.chunks.push_back(input.stream.substr(at, length));
        at += input.chunks.back().size();
    }
    return input;
}

} // namespace wire::fuzz
