// The pointer's image as the X server shows it now, for the desktop tests
// that check what the user sees of a busy window.
#pragma once

#include <cstddef>
#include <optional>

// A hash of the image's size, hot spot and pixels; none without an X display
// or its cursor extension.
std::optional<std::size_t> PointerImageHash();
