// The text of a profile (INI) file in the form the tests compare it in.
#pragma once

#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

// On POSIX the store is our own writer, which keeps every byte of the lines it does not
// change, so the text is compared as it stands. On Windows the system's profile functions
// write the file, and they are free to change what no profile read can see: Wine rewrites the
// whole file with CRLF line ends, no blank lines and no blanks around names and values. There
// the lines are compared in order, each trimmed and ended with '\n', without blank lines.
// A file in UTF-16 (with its byte order mark) is compared in the system code page.
inline std::string ComparableProfileText(std::string_view text)
{
#ifdef _WIN32
    std::string decoded;
    if (text.size() >= 2 && text.substr(0, 2) == "\xFF\xFE") {
        const std::wstring wide(reinterpret_cast<const wchar_t*>(text.data() + 2),
                                (text.size() - 2) / sizeof(wchar_t));
        decoded.resize(wide.size() * 2);
        decoded.resize(static_cast<size_t>(WideCharToMultiByte(
            CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), decoded.data(),
            static_cast<int>(decoded.size()), nullptr, nullptr)));
        text = decoded;
    }
    const auto trim = [](std::string_view part) {
        const size_t first = part.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) {
            return std::string_view();
        }
        return part.substr(first, part.find_last_not_of(" \t\r") - first + 1);
    };
    std::string comparable;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        const size_t equals = line.find('=');
        if (line[0] != ';' && line[0] != '[' && equals != std::string_view::npos) {
            comparable += trim(line.substr(0, equals));
            comparable += '=';
            comparable += trim(line.substr(equals + 1));
        } else {
            comparable += line;
        }
        comparable += '\n';
    }
    return comparable;
#else
    return std::string(text);
#endif
}
