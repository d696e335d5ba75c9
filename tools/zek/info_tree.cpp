/*
 * Reports are built as a tree of nodes and printed in one recursive walk, either as indented text
 * or as JSON. Leaves hold their value already formatted as a string, so both printers emit the
 * same digits and differ only in quoting and layout. Add grows the tree, then ToText or ToJson
 * starts the walk at indent 0 and each nested level passes indent + 1. The printers are const and
 * append to one shared output string.
 */
#include "tools/zek/info_tree.h"

#include <cmath>
#include <cstdio>

namespace zekcli {
namespace {

// Bytes from 0x80 up pass through unchanged, which keeps UTF-8 sequences whole. The loop variable
// must be unsigned: as a signed char such a byte would be negative, fall below 0x20 and be
// escaped.
void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Text values that would break the line layout are shown escaped as in JSON.
std::string TextValue(const std::string& text) {
    // One control character makes the whole value quoted, so its quotes and backslashes are
    // escaped too. Without one, they are printed as they stand.
    for (const unsigned char c : text) {
        if (c < 0x20) {
            std::string quoted;
            AppendJsonString(quoted, text);
            return quoted;
        }
    }
    return text;
}

} // namespace

// JSON has no literal for infinity or NaN, so these become quoted text instead of numbers. Finite
// values keep at most nine significant digits: 0.1 gives 0.1 and 1e10 gives 1e+10.
InfoNode InfoNode::Real(double value) {
    if (!std::isfinite(value)) {
        return Text(std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf"));
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", value);
    return InfoNode(Kind::Number, buf);
}

// The result is a Text node because JSON has no hexadecimal numbers; 255 becomes the string
// 0x000000FF.
InfoNode InfoNode::Hex(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", value);
    return Text(buf);
}

// True for a node without items as well; WriteText deals with empty nodes before it asks.
bool InfoNode::AllScalar() const {
    for (const auto& item : items_) {
        if (!item.second.IsScalar()) {
            return false;
        }
    }
    return true;
}

// The returned reference points into the items_ vector, so the next Add on the same node may
// invalidate it. Finish filling a child before adding its sibling. Equal keys are not merged; both
// are printed.
InfoNode& InfoNode::Add(const std::string& key, InfoNode value) {
    items_.emplace_back(key, std::move(value));
    return items_.back().second;
}

std::string InfoNode::ToText() const {
    std::string out;
    WriteText(out, 0);
    return out;
}

std::string InfoNode::ToJson() const {
    std::string out;
    WriteJson(out, 0);
    out += '\n';
    return out;
}

// Prints the items of this node, not its own value, so a scalar as root gives empty text while
// ToJson prints it.
void InfoNode::WriteText(std::string& out, int indent) const {
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    for (const auto& [key, node] : items_) {
        const std::string lead = kind_ == Kind::Array ? pad + "- " : pad + key + ":";
        if (node.IsScalar()) {
            out += lead + (kind_ == Kind::Array ? "" : " ") + TextValue(node.value_) + "\n";
        } else if (node.items_.empty()) {
            out += lead + (kind_ == Kind::Array ? "" : " ") + "(none)\n";
        } else if (node.kind_ == Kind::Array && node.AllScalar()) {
            // A row of numbers reads best on one line.
            std::string row;
            for (const auto& item : node.items_) {
                row += (row.empty() ? "" : ", ") + TextValue(item.second.value_);
            }
            out += lead + (kind_ == Kind::Array ? "" : " ") + row + "\n";
        } else if (kind_ == Kind::Array && node.kind_ == Kind::Object) {
            // The first member goes on the dash line, the others below it.
            std::string inner;
            node.WriteText(inner, indent + 1);
            // The inner text starts with this level's pad plus two spaces. Those are cut and
            // replaced by the pad and a dash of equal width, so at indent 1 four leading spaces
            // become two, a dash and a space, and later members stay aligned. The inner text
            // cannot be empty here, since nodes without items were handled above.
            out += pad + "- " + inner.substr(pad.size() + 2);
        } else {
            out += lead + "\n";
            node.WriteText(out, indent + 1);
        }
    }
}

// Writes no indentation before the value and no newline after it; the caller has already placed
// the key and adds the comma.
void InfoNode::WriteJson(std::string& out, int indent) const {
    if (kind_ == Kind::Text) {
        AppendJsonString(out, value_);
        return;
    }
    if (kind_ == Kind::Number) {
        out += value_;
        return;
    }
    const char open = kind_ == Kind::Object ? '{' : '[';
    const char close = kind_ == Kind::Object ? '}' : ']';
    if (items_.empty()) {
        out += open;
        out += close;
        return;
    }
    const std::string pad(static_cast<std::size_t>(indent + 1) * 2, ' ');
    out += open;
    out += '\n';
    for (std::size_t i = 0; i < items_.size(); ++i) {
        out += pad;
        if (kind_ == Kind::Object) {
            AppendJsonString(out, items_[i].first);
            out += ": ";
        }
        items_[i].second.WriteJson(out, indent + 1);
        out += i + 1 < items_.size() ? ",\n" : "\n";
    }
    out += std::string(static_cast<std::size_t>(indent) * 2, ' ');
    out += close;
}

} // namespace zekcli
