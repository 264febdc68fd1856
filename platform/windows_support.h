// What the Windows files of the platform layer share; only they include it.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <filesystem>
#include <string>

namespace platform {

// UTF-8 and the system's wide text, both ways.
std::wstring wide(const std::string &text);
std::string narrow(const std::wstring &text);
// The system's text for an error code, without its closing full stop.
std::string systemMessage(DWORD code);
// This program's file.
std::wstring executablePath();

} // namespace platform
