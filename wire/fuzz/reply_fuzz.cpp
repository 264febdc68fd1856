// The reply reader must give the same reply however the stream is cut.
#include "wire/fuzz/chunking.h"
#include "wire/reply_reader.h"

#include <cstdlib>

// Feeds one stream to two readers, whole and in chunks, and aborts on a difference so that the
// fuzzer records the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const wire::fuzz::ChunkedInput input = wire::fuzz::SplitFuzzInput(data, size);

    wire::ReplyReader whole;
    whole.feed(input.stream);

    wire::ReplyReader chunked;
    for (std::string_view chunk : input.chunks) {
        chunked.feed(chunk);
    }

    if (whole.complete() != chunked.complete() || whole.segment1() != chunked.segment1() ||
        whole.segment2() != chunked.segment2() || whole.data() != chunked.data() ||
        whole.trailingBytes() != chunked.trailingBytes()) {
        std::abort();
    }
    // The 3 stands for two count bytes and the EOT. Bytes 0, 0, "ok", 4, "x" add up as 2 + 3 + 1 =
    // 6.
    if (whole.complete() &&
        whole.segment1().size() + whole.segment2().size() + whole.data().size() + 3 + whole.trailingBytes() !=
            input.stream.size()) {
        std::abort();
    }
    return 0;
}
