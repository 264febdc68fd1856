// What the Windows files of the platform layer share (and the proxy's Windows
// service test, for its handles of the service manager).
#pragma once

// clang-format off
#include <windows.h>
#include <winsvc.h>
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

// A handle of the service control manager, closed with its owner.
class ServiceHandle
{
public:
    explicit ServiceHandle(SC_HANDLE handle = nullptr) : m_handle(handle) {}
    ~ServiceHandle()
    {
        if (m_handle != nullptr) {
            ::CloseServiceHandle(m_handle);
        }
    }
    ServiceHandle(const ServiceHandle &) = delete;
    ServiceHandle &operator=(const ServiceHandle &) = delete;
    SC_HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    SC_HANDLE m_handle;
};

} // namespace platform
