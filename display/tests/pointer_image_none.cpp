// Without X11 there is no pointer image to read; the desktop tests run on xcb only.
#include "display/tests/pointer_image.h"

std::optional<std::size_t> PointerImageHash()
{
    return std::nullopt;
}
