#pragma once
// InfoNode: what `zek info` reports, as one tree that prints either as indented
// text or as JSON, so that both forms always carry the same facts.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zekcli {

class InfoNode {
public:
    enum class Kind { Object, Array, Text, Number };

    static InfoNode Object() { return InfoNode(Kind::Object, {}); }
    static InfoNode Array() { return InfoNode(Kind::Array, {}); }
    // A string value (UTF-8).
    static InfoNode Text(std::string text) { return InfoNode(Kind::Text, std::move(text)); }
    static InfoNode Number(std::int64_t value) {
        return InfoNode(Kind::Number, std::to_string(value));
    }
    static InfoNode Real(double value);
    // A 32-bit word shown as 0x%08X text.
    static InfoNode Hex(std::uint32_t value);

    // Adds a member (objects) or an element (arrays; the key is ignored) and returns it.
    InfoNode& Add(const std::string& key, InfoNode value);

    // Indented "key: value" lines; array elements start with "- ".
    std::string ToText() const;
    // Compact-per-line JSON with two-space indentation.
    std::string ToJson() const;

private:
    InfoNode(Kind kind, std::string value) : kind_(kind), value_(std::move(value)) {}
    void WriteText(std::string& out, int indent) const;
    void WriteJson(std::string& out, int indent) const;
    bool AllScalar() const;
    bool IsScalar() const { return kind_ == Kind::Text || kind_ == Kind::Number; }

    Kind kind_;
    std::string value_;
    std::vector<std::pair<std::string, InfoNode>> items_;
};

} // namespace zekcli
