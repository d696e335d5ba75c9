// Stand-in until the texture colour stages are built: every textured primitive is
// refused.
#include "render/detail/row_loop.h"
#include "render/detail/texture_registers.h"

std::int32_t LoadTextureRegisters(E3DRowLoop&, const E3DRenderContext&, const E3DRenderPrimitive&,
                                  bool* drawNothing) {
    if (drawNothing != nullptr) {
        *drawNothing = false;
    }
    return 3;
}

E3DSpanRoutineFn ChooseTextureColourStage(bool, bool, std::uint32_t, bool, bool) {
    return nullptr;
}
