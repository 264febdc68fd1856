// The screens the programs send, recognised as data. A screen is never run:
// anything that is not one of the known forms is refused.
#pragma once

#include "server/data/dictionary.h"
#include "server/data/store.h"

#include <optional>
#include <string>
#include <string_view>

namespace server::data {

struct ScreenResult
{
    std::optional<EntryFilter> filter; // empty: refused
    std::string error;
};

// "" (no screen), "I Y=" followed by an entry number, and
// "I $P(<root>+Y,0),U,<piece>)=" followed by a number or a quoted text,
// where <root> is the file's root and <piece> names one of its fields.
ScreenResult parseScreen(const FileDef &file, std::string_view screen);

} // namespace server::data
