#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Writes the XML of the simulator's messages, one element at a time.

// An attribute value with the characters escaped that XML reserves in double quotes.
inline std::string Escaped(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '&':
                text += "&amp;";
                break;
            case '<':
                text += "&lt;";
                break;
            case '>':
                text += "&gt;";
                break;
            case '"':
                text += "&quot;";
                break;
            default:
                text += c;
        }
    }
    return text;
}

class TElementWriter {
  public:
    explicit TElementWriter(std::string& out, std::string_view name) : FOut(out), FName(name) {
        FOut += '<';
        FOut += FName;
    }
    TElementWriter& Attribute(std::string_view name, std::string_view value) {
        FOut += ' ';
        FOut += name;
        FOut += "=\"";
        FOut += Escaped(value);
        FOut += '"';
        return *this;
    }
    TElementWriter& Attribute(std::string_view name, std::int32_t value) {
        return Attribute(name, std::to_string(value));
    }
    TElementWriter& Attribute(std::string_view name, std::optional<std::int32_t> value) {
        return value ? Attribute(name, *value) : *this;
    }
    TElementWriter& Attribute(std::string_view name, bool value) {
        return Attribute(name, std::string_view(value ? "true" : "false"));
    }
    // Ends the start tag; the element stays open until Close.
    void Open() { FOut += '>'; }
    void Close() {
        FOut += "</";
        FOut += FName;
        FOut += '>';
    }
    void Empty() { FOut += "/>"; }

  private:
    std::string& FOut;
    std::string FName;
};
