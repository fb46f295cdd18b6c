// LZH members crafted byte by byte, for the archive tests: any name bytes, any data.
#pragma once

#include <cstdint>
#include <string>

// An SMF header in front of text, so that a member passes as MIDI.
inline std::string Smf(const std::string& text)
{
    return "MThd" + text;
}

inline uint16_t Crc16(const std::string& data)
{
    uint16_t crc = 0;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

inline void PutLe(std::string* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        *out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// One stored member with a level-0 header: whatever name bytes the caller likes.
inline std::string Level0Member(const std::string& name, const std::string& data,
                                const char* method = "-lh0-")
{
    std::string header = method;
    PutLe(&header, static_cast<uint32_t>(data.size()), 4);  // compressed length
    PutLe(&header, static_cast<uint32_t>(data.size()), 4);  // original length
    PutLe(&header, 0x5A210000u, 4);                         // DOS time stamp
    header += '\x20';                                       // attribute
    header += '\x00';                                       // header level
    header += static_cast<char>(name.size());
    header += name;
    PutLe(&header, Crc16(data), 2);
    unsigned sum = 0;
    for (unsigned char byte : header) {
        sum += byte;
    }
    std::string member;
    member += static_cast<char>(header.size());
    member += static_cast<char>(sum & 0xFF);
    return member + header + data;
}
