#pragma once
// E3DModelObject: the viewer's model, a bone model with a list of named parts. A
// part names a contiguous range of the primitive list (first index, count); ranges
// are not checked against the list (users skip indices at or beyond the primitive
// count) and may overlap or leave primitives out. The part list is kept sorted by
// name (UTF-16 code units, case-sensitive; insertions go behind equal names).
#include "model/bone_polygon_model.h"

// One part: its name and range.
class E3DModelPart : public KBXObject {
public:
    E3DModelPart(const EWideString& partName, std::uint32_t partFirst, std::uint32_t partCount)
        : name(partName), first(partFirst), count(partCount) {}
    ~E3DModelPart() override = default;

    EWideString name;
    std::uint32_t first; // first primitive index
    std::uint32_t count; // number of primitives
};

class E3DModelObject : public E3DBonePolygonModel {
    KBX_DECLARE_CLASS("E3DModelObject", E3DBonePolygonModel)

public:
    E3DModelObject() = default;
    ~E3DModelObject() override;

    // Slot 8: "portion " (see model_file.h); other records go to the bone reader.
    [[nodiscard]] KBXError ReadExtraRecord(NLCFile* file, const char* identifier) override;
    // Slot 12: the bone record, then "portion ".
    [[nodiscard]] KBXError WriteExtraRecords(NLCFile* file) override;
    // Slot 13: every part, then the bone model's contents.
    void DeleteContents() override;

    std::uint32_t GetPartCount() const { return parts_.GetCount(); }
    const E3DModelPart* GetPart(std::uint32_t index) const { return parts_.GetAt(index); }
    // Inserts a part at its sorted place. False when memory runs out.
    bool InsertPart(const EWideString& name, std::uint32_t first, std::uint32_t count);
    // Destroys every part and empties the list.
    void RemoveAllParts();

private:
    EOwningPtrArray<E3DModelPart> parts_;
};
