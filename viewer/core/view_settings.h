#pragma once
// ViewSettings: the view and rendering settings of the model view window, as kept in
// the "viewer_window" element of config.xml, with the values a first run (no file,
// or an attribute that is missing, empty or not a number) takes.
#include <cstdint>

class EDescription;

struct ViewSettings {
    std::int32_t width = 640; // drawing area in pixels
    std::int32_t height = 480;
    double viewRatio = 0.577350269;   // tangent of the view angle (tan 30 degrees)
    bool usePlacement = false;        // take screenZ and objectZ instead of the automatic ones
    double screenZ = 1024.0;          // projection screen distance with usePlacement
    double objectZ = 1024.0;          // distance of the model from the eye with usePlacement
    std::uint32_t renderingFlags = 3; // bit 0 edge antialiasing, bit 1 texture smoothing
    std::uint32_t processorCount = 0; // 0 automatic (two threads on two processors), 1 one
    bool sseAcceleration = true;      // use what processor detection finds; false: nothing
};

// Reads the settings from a "viewer_window" element (null: every default). The
// element is only read.
ViewSettings ReadViewSettings(const EDescription* element);

// Applies the processor setting to the process-wide processor-type mask: detection
// with SSE acceleration on, every family off (MMX included) without it.
void ApplyProcessorSetting(const ViewSettings& settings);
