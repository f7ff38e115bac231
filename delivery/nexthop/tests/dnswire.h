// Builds DNS answers byte by byte for the parser tests: header, question,
// records with or without name compression, and deliberately broken forms.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class DnsWire {
public:
    std::vector<unsigned char> bytes;

    void U8(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); }
    void U16(unsigned v)
    {
        U8(v >> 8);
        U8(v & 0xff);
    }
    void U32(std::uint32_t v)
    {
        U16(v >> 16);
        U16(v & 0xffff);
    }
    // An uncompressed name ("a.b.test" -> 1a1b4test0).
    void Name(const std::string& name)
    {
        std::size_t pos = 0;
        while (pos < name.size()) {
            std::size_t dot = name.find('.', pos);
            if (dot == std::string::npos) {
                dot = name.size();
            }
            U8(static_cast<unsigned>(dot - pos));
            for (std::size_t i = pos; i < dot; ++i) {
                U8(static_cast<unsigned char>(name[i]));
            }
            pos = dot + 1;
        }
        U8(0);
    }
    void Pointer(unsigned offset) { U16(0xc000 | offset); }
    // Header with AA set (flags 0x8580) and the given counts.
    void Header(unsigned qd, unsigned an, unsigned flags = 0x8580, unsigned id = 0x1234)
    {
        U16(id);
        U16(flags);
        U16(qd);
        U16(an);
        U16(0);
        U16(0);
    }
    void Question(const std::string& name, unsigned type = 15)
    {
        Name(name);
        U16(type);
        U16(1);
    }
    // An MX record whose owner points at the question name (offset 12).
    // The fixed part of an MX answer with the RDLENGTH given (right or
    // wrong), for records whose exchange the caller writes by hand.
    void MxHead(unsigned rdlength, unsigned preference)
    {
        Pointer(12);
        U16(15);
        U16(1);
        U32(0);
        U16(rdlength);
        U16(preference);
    }
    void Mx(unsigned preference, const std::string& exchange)
    {
        Pointer(12);
        U16(15);
        U16(1);
        U32(300);
        std::size_t lengthAt = bytes.size();
        U16(0);
        U16(preference);
        Name(exchange);
        std::size_t length = bytes.size() - lengthAt - 2;
        bytes[lengthAt] = static_cast<unsigned char>(length >> 8);
        bytes[lengthAt + 1] = static_cast<unsigned char>(length & 0xff);
    }
    // A record of another type with raw data.
    void Other(unsigned type, const std::vector<unsigned char>& data)
    {
        Pointer(12);
        U16(type);
        U16(1);
        U32(300);
        U16(static_cast<unsigned>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    int Size() const { return static_cast<int>(bytes.size()); }
};
