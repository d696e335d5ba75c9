/*
 * Overlays configuration attributes on the built-in defaults, and turns the acceleration switch
 * into a change of processor mask that affects the whole process.
 */
#include "viewer/core/view_settings.h"

#include "foundation/description.h"
#include "graphics/processor.h"

ViewSettings ReadViewSettings(const EDescription* element) {
    ViewSettings s;
    if (element == nullptr) {
        return s;
    }
    // Each field passes its own default as the fallback, so changing the struct's initialiser is
    // enough. The two switches below are exceptions: their literal 0 and 1 must be kept equal to
    // the struct's values.
    s.width = element->GetAttrInteger("width", s.width);
    s.height = element->GetAttrInteger("height", s.height);
    s.viewRatio = element->GetAttrReal("view_ratio", s.viewRatio);
    s.usePlacement = element->GetAttrInteger("use_placement", 0) != 0;
    s.screenZ = element->GetAttrReal("screen_z", s.screenZ);
    s.objectZ = element->GetAttrReal("object_z", s.objectZ);
    // The casts carry the bit pattern through a signed attribute, so -1 reads as all 32 flags set.
    s.renderingFlags = static_cast<std::uint32_t>(
        element->GetAttrInteger("rendering_flags", static_cast<std::int32_t>(s.renderingFlags)));
    s.processorCount = static_cast<std::uint32_t>(
        element->GetAttrInteger("processor_count", static_cast<std::int32_t>(s.processorCount)));
    s.sseAcceleration = element->GetAttrInteger("sse_acceleration", 1) != 0;
    return s;
}

void ApplyProcessorSetting(const ViewSettings& settings) {
    if (settings.sseAcceleration) {
        rtwEnableProcessorType(0);
    } else {
        rtwDisableProcessorType(0xFFFFFFFFu);
    }
}
