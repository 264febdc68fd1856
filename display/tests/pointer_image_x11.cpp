/*
 * Reads the cursor that the X server shows at this moment and reduces it to one number, so that
 * two readings can be compared.
 */
#include "display/tests/pointer_image.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <functional>
#include <memory>
#include <string_view>

std::optional<std::size_t> PointerImageHash()
{
    // A connection of its own: the caller may be on another thread than Qt's.
    const std::unique_ptr<Display, int (*)(Display *)> display(XOpenDisplay(nullptr), XCloseDisplay);
    int event = 0;
    int error = 0;
    if (!display || !XFixesQueryExtension(display.get(), &event, &error)) {
        return std::nullopt;
    }
    XFixesCursorImage *image = XFixesGetCursorImage(display.get());
    if (!image) {
        return std::nullopt;
    }
    // The library hands over each pixel in an unsigned long whatever the size of that type, so the
    // length in bytes must be counted in it.
    std::size_t hash = std::hash<std::string_view>{}(std::string_view(
        reinterpret_cast<const char *>(image->pixels), sizeof(unsigned long) * image->width * image->height));
    // Keeps images with equal pixels but another shape or hot spot apart.
    for (const std::size_t part : {std::size_t(image->width), std::size_t(image->height),
                                   std::size_t(image->xhot), std::size_t(image->yhot)}) {
        hash = hash * 31 + part;
    }
    XFree(image);
    return hash;
}
