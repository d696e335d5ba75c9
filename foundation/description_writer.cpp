// The writer of EDescription: one element per line, tab indentation, CR LF.
#include "foundation/description.h"

#include "foundation/escapes.h"
#include "foundation/file_object.h"
#include "foundation/text_encoding.h"

namespace {

class Writer {
public:
    Writer(KBXFileObject* file, int mode, int encoding)
        : file_(file), mode_(mode), encoding_(encoding) {}

    KBXError Run(const EDescription* root, int level);

private:
    void Indent(EWideString& line, int level) {
        for (int i = 0; i < level; ++i) {
            line += u'\t';
        }
    }
    bool Emit(const EWideString& line);
    bool Open(const EDescription* node, int level);
    bool Close(const EDescription* node, int level);
    bool Text(const EDescription* node, int level);

    KBXFileObject* file_;
    const int mode_;
    const int encoding_;
    KBXError error_ = kbxErrorSuccess;
};

bool Writer::Emit(const EWideString& line) {
    EString bytes;
    const KBXError e = EncodeText(bytes, line, encoding_);
    if (e != kbxErrorSuccess) {
        error_ = e;
        return false;
    }
    if (file_->Write(bytes.GetText(), bytes.GetLength()) != bytes.GetLength()) {
        error_ = kbxErrorGeneral;
        return false;
    }
    return true;
}

// The start tag line with every attribute, ended by ">" or "/>".
bool Writer::Open(const EDescription* node, int level) {
    EWideString line;
    Indent(line, level);
    line += u'<';
    line += node->GetTag();
    for (std::int32_t i = 0; i < node->GetAttrCount(); ++i) {
        const EDescription::Attribute* a = node->GetAttrAt(i);
        line += u' ';
        line += a->name;
        line += u"=\"";
        if (a->value != nullptr) {
            if (mode_ == kDescriptionBackslashMode) {
                EWideString value(*a->value);
                (void)EncodeBackslashEscapes(value);
                line += value;
            } else {
                EWideString value;
                (void)EncodeEntities(value, *a->value, -1);
                line += value;
            }
        }
        line += u'"';
    }
    line += node->GetChildCount() != 0 ? u">\r\n" : u"/>\r\n";
    return Emit(line);
}

bool Writer::Close(const EDescription* node, int level) {
    EWideString line;
    Indent(line, level);
    line += u"</";
    line += node->GetTag();
    line += u">\r\n";
    return Emit(line);
}

// A text node: its contents as entities, long texts broken behind each line feed.
bool Writer::Text(const EDescription* node, int level) {
    EWideString line;
    Indent(line, level);
    EWideString escaped;
    (void)EncodeEntities(escaped, node->GetContents(), level);
    line += escaped;
    if (!Emit(line)) {
        return false;
    }
    if (file_->Write("\r\n", 2) != 2) {
        error_ = kbxErrorGeneral;
        return false;
    }
    return true;
}

KBXError Writer::Run(const EDescription* root, int level) {
    // No recursion: the path from the root to the node being written is kept as the
    // index of the next child to write at each open level, with the nodes linked
    // through their parents, so a tree of any depth can be written.
    EPtrArray next;
    const EDescription* node = root;
    int nodeLevel = level;
    for (;;) {
        // Write the start of `node` and descend into it when it has children.
        const bool tagged = node->GetTag().GetLength() != 0;
        if (tagged || node->GetChildCount() != 0) {
            if (tagged && !Open(node, nodeLevel)) {
                return error_;
            }
            if (node->GetChildCount() != 0) {
                if (!next.Add(nullptr)) {
                    return kbxErrorGeneral;
                }
                nodeLevel = tagged ? nodeLevel + 1 : nodeLevel;
                node = node->GetChildAt(0);
                next[next.GetCount() - 1] = reinterpret_cast<void*>(std::uintptr_t{1});
                continue;
            }
        } else if (!Text(node, nodeLevel)) {
            return error_;
        }
        // Climb while the open level is complete, closing tagged elements.
        for (;;) {
            if (next.GetCount() == 0) {
                return kbxErrorSuccess;
            }
            const EDescription* parent = node->GetParent();
            const bool parentTagged = parent->GetTag().GetLength() != 0;
            const std::uint32_t top = next.GetCount() - 1;
            const auto index =
                static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(next[top]));
            if (index < parent->GetChildCount()) {
                next[top] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(index + 1));
                node = parent->GetChildAt(index);
                break;
            }
            next.RemoveAt(top);
            nodeLevel = parentTagged ? nodeLevel - 1 : nodeLevel;
            if (parentTagged && !Close(parent, nodeLevel)) {
                return error_;
            }
            node = parent;
        }
    }
}

} // namespace

KBXError EDescription::Write(KBXFileObject* file, int level, int mode, int encoding) const {
    Writer writer(file, mode, encoding);
    return writer.Run(this, level);
}
