// The marker lines of the record replies ("LMK" routines): the server writes
// them and the record components read them, so both take them from here.
#pragma once

#include <string_view>

namespace wire::marker {

// Packed data and the entry data of GETS.
inline constexpr std::string_view kBeginData = "[BEGIN_qyDATA]";
inline constexpr std::string_view kEndData = "[END_qyDATA]";
inline constexpr std::string_view kBeginErrors = "[BEGIN_qyERRORS]";
inline constexpr std::string_view kEndErrors = "[END_qyERRORS]";
inline constexpr std::string_view kBeginHelp = "[BEGIN_qyHELP]";
inline constexpr std::string_view kEndHelp = "[END_qyHELP]";
// A list page with more entries after it starts with this line.
inline constexpr std::string_view kMisc = "[Misc]";
// The data lines of a validator or filer reply follow this line.
inline constexpr std::string_view kData = "[Data]";

// The sections of an unpacked list page.
inline constexpr std::string_view kBeginIdValues = "BEGIN_IDVALUES";
inline constexpr std::string_view kEndIdValues = "END_IDVALUES";
inline constexpr std::string_view kBeginIndexValues = "BEGIN_IXVALUES";
inline constexpr std::string_view kEndIndexValues = "END_IXVALUES";
inline constexpr std::string_view kBeginIens = "BEGIN_IENs";
inline constexpr std::string_view kEndIens = "END_IENs";
inline constexpr std::string_view kBeginWriteIds = "BEGIN_WIDVALUES";
inline constexpr std::string_view kEndWriteIds = "END_WIDVALUES";

} // namespace wire::marker
