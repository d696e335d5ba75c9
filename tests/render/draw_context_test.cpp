/*
 * Draws small pictures through a drawing context and compares the resulting pixels with values
 * worked out by hand. Drawing takes three steps in a fixed order: SetTarget binds the picture,
 * clip and depth picture, a draw call prepares the work, and FinishImage or FinishPrimitive
 * carries it out. The parameterised tests run once per processor mask, because the SSE and plain
 * routes must agree except where a test names a difference. Rectangles include their right and
 * bottom edges throughout. The last test drops exact pixels and feeds wild numbers, checking only
 * that the clip holds.
 */
#include "render/draw_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/pixel_expect.h"
#include "tests/support/test_support.h"

namespace {

using zektest::ImageHolder;
using zektest::PixelsEqual;
using zektest::SetPixels;

// A drawing context for one test.
struct Context {
    ZEKDrawingContext* dc = CreateDrawingContext();
    // The context is released through its own function table; a null one, from a failed creation,
    // is left alone.
    ~Context() {
        if (dc != nullptr) {
            static_cast<void>(dc->ops.ReleaseDrawingContext(dc));
        }
    }
    // Gives access to the function table only; the calls still take the context as their first
    // argument.
    ZEKDrawingContext* operator->() const { return dc; }
};

class DrawContextTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    // Built with the fixture, before the test body creates a context, so the mask is in force from
    // creation to release.
    zektest::ProcessorMaskScope scope_{GetParam()};
    bool sse() const { return (GetParam() & RTW_PROCESSOR_SSE) != 0; }

    // Transfers `source` into `target` at (x, y) with the block's other fields.
    KBXError Transfer(ZEKImageInfo* target, const ZEKImageInfo* source, ZEKDrawImageBlock block,
                      const ZEKRect* clip = nullptr, ZEKImageInfo* depth = nullptr) {
        Context c;
        // An EXPECT is used because ASSERT macros need a function that returns void.
        EXPECT_EQ(c->ops.SetTarget(c.dc, target, clip, depth), 0);
        // The block is a copy, so callers can reuse theirs for several transfers.
        block.source = source;
        const KBXError r = c->ops.DrawImage(c.dc, &block);
        // After a refusal nothing is prepared, so the error is returned without finishing.
        if (r != 0) {
            return r;
        }
        return c->ops.FinishImage(c.dc);
    }
};

std::string MaskRowName(const ::testing::TestParamInfo<std::uint32_t>& row) {
    return zektest::MaskName(row.param);
}

TEST_P(DrawContextTest, SetTargetOrdersAndClampsTheClip) {
    ImageHolder target(1, 8, 6, 32);
    ImageHolder depth(0x2005, 8, 6, 32);
    ImageHolder wrongDepth(0x2005, 8, 5, 32);
    Context c;
    ASSERT_NE(c.dc, nullptr);
    // The context starts on a multiple of 16 bytes, the alignment that SSE's aligned loads and
    // stores demand.
    EXPECT_TRUE((reinterpret_cast<std::uintptr_t>(c.dc) & 15) == 0);
    ZEKTargetRect r{};
    EXPECT_EQ(c->ops.SetTarget(c.dc, target.get(), nullptr, depth.get()), 0);
    c->ops.GetTargetRect(c.dc, &r);
    EXPECT_EQ(r.target, target.get());
    EXPECT_EQ(r.depth, depth.get());
    // Without a clip the whole picture counts: 8 columns give a right edge of 7.
    EXPECT_EQ(r.right, 7);
    EXPECT_EQ(r.bottom, 5);
    // Given back to front and too wide: columns -3 to 20 are clamped to 0 to 7, and rows 4 and 2
    // are swapped to 2 to 4.
    const ZEKRect clip{20, 4, -3, 2};
    EXPECT_EQ(c->ops.SetTarget(c.dc, target.get(), &clip, nullptr), 0);
    c->ops.GetTargetRect(c.dc, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 7);
    EXPECT_EQ(r.bottom, 4);
    // The depth picture has 5 rows against 6, so the pair is refused.
    EXPECT_EQ(c->ops.SetTarget(c.dc, target.get(), nullptr, wrongDepth.get()), 1);
    // Nothing can be drawn without a matching pair.
    ZEKDrawImageBlock block{};
    block.source = target.get();
    EXPECT_EQ(c->ops.DrawImage(c.dc, &block), 1);
    const ZEKRect all{0, 0, 7, 5};
    // Unlike DrawImage, the primitive reports success here, and the unchanged pixels below show
    // that it drew nothing.
    EXPECT_EQ(c->ops.FillRect(c.dc, &all, 0xFFFFFF, 0, 0), 0);
    EXPECT_EQ(c->ops.FinishPrimitive(c.dc), 0);
    EXPECT_TRUE(PixelsEqual(target.get(), std::vector<std::uint32_t>(48, 0)));
}

TEST_P(DrawContextTest, FinishingBeforeDrawing) {
    ImageHolder target(1, 4, 3, 32);
    Context c;
    ASSERT_EQ(c->ops.SetTarget(c.dc, target.get(), nullptr, nullptr), 0);
    // With nothing prepared the two finishing calls answer differently: -1 for images, 1 for
    // primitives.
    EXPECT_EQ(c->ops.FinishImage(c.dc), -1);
    EXPECT_EQ(c->ops.FinishPrimitive(c.dc), 1);
}

TEST_P(DrawContextTest, CopyOf24BitsMakesOpaque32BitPixels) {
    ImageHolder src(1, 4, 3, 24);
    SetPixels(src.get(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xABCDEF});
    ImageHolder dst(1, 4, 3, 32);
    ASSERT_EQ(Transfer(dst.get(), src.get(), {}), 0);
    // A 24-bit pixel has no fourth byte, so the copy fills it with 255 and leaves the colour as it
    // is.
    EXPECT_TRUE(PixelsEqual(dst.get(), {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005,
                                        0xFF000006, 0xFF000007, 0xFF000008, 0xFF000009, 0xFF00000A,
                                        0xFF00000B, 0xFFABCDEF}));
}

TEST_P(DrawContextTest, CopyOf32BitsIntoAnAlphaTarget) {
    // Five pixels: one SSE step of four and a tail of one.
    ImageHolder src(1, 5, 1, 32);
    SetPixels(src.get(), {0x11223344, 0x00FFFFFF, 0x80000000, 0x12345678, 0x7F010203});
    // The 0x04000000 bit marks a picture with alpha; the source above lacks it.
    ImageHolder dst(0x04000001, 5, 1, 32);
    ASSERT_EQ(Transfer(dst.get(), src.get(), {}), 0);
    if (sse()) {
        // The SSE copy makes a source without alpha opaque.
        EXPECT_TRUE(
            PixelsEqual(dst.get(), {0xFF223344, 0xFFFFFFFF, 0xFF000000, 0xFF345678, 0xFF010203}));
    } else {
        // The plain route copies all four bytes, the meaningless fourth one included.
        EXPECT_TRUE(
            PixelsEqual(dst.get(), {0x11223344, 0x00FFFFFF, 0x80000000, 0x12345678, 0x7F010203}));
    }
}

TEST_P(DrawContextTest, CopiesBetweenDepths) {
    ImageHolder s32(1, 3, 2, 32);
    SetPixels(s32.get(), {0x7F010203, 0x00040506, 0xFF070809, 1, 2, 3});
    ImageHolder d24(1, 3, 2, 24);
    ASSERT_EQ(Transfer(d24.get(), s32.get(), {}), 0);
    // Going down to 24 bits drops the fourth byte: 0x7F010203 becomes 0x010203.
    EXPECT_TRUE(PixelsEqual(d24.get(), {0x010203, 0x040506, 0x070809, 1, 2, 3}));
    ImageHolder d32(1, 3, 2, 32);
    ASSERT_EQ(Transfer(d32.get(), s32.get(), {}), 0);
    // The target has no alpha flag, so the fourth bytes pass unchanged under all masks, unlike the
    // copy into an alpha target.
    EXPECT_TRUE(PixelsEqual(d32.get(), {0x7F010203, 0x00040506, 0xFF070809, 1, 2, 3}));
    ImageHolder s8(0x01000001, 3, 1, 8);
    SetPixels(s8.get(), {1, 2, 200});
    ImageHolder d8(0x01000001, 3, 1, 8);
    ASSERT_EQ(Transfer(d8.get(), s8.get(), {}), 0);
    // Between 8-bit pictures the indices are copied, not the colours they stand for.
    EXPECT_TRUE(PixelsEqual(d8.get(), {1, 2, 200}));
    ImageHolder s16(1, 3, 1, 16);
    SetPixels(s16.get(), {0x7FFF, 0x1234, 1});
    ImageHolder d16(1, 3, 1, 16);
    ASSERT_EQ(Transfer(d16.get(), s16.get(), {}), 0);
    EXPECT_TRUE(PixelsEqual(d16.get(), {0x7FFF, 0x1234, 1}));
}

TEST_P(DrawContextTest, UnsupportedPairsDrawNothing) {
    ImageHolder s16(1, 2, 1, 16);
    ImageHolder d32(1, 2, 1, 32);
    ImageHolder s4(0x01000001, 2, 1, 4);
    SetPixels(s16.get(), {0x7FFF, 0x7FFF});
    // The call refuses with 1 already at one of its two steps, and Transfer passes that on; the
    // target is checked for stray pixels at the end.
    EXPECT_EQ(Transfer(d32.get(), s16.get(), {}), 1);
    EXPECT_EQ(Transfer(d32.get(), s4.get(), {}), 1);
    ImageHolder s24(1, 2, 1, 24);
    ImageHolder d8(0x01000001, 2, 1, 8);
    EXPECT_EQ(Transfer(d8.get(), s24.get(), {}), 1);
    EXPECT_TRUE(PixelsEqual(d32.get(), {0, 0}));
}

TEST_P(DrawContextTest, TranslucentBlendUsesTables) {
    ImageHolder src(1, 5, 1, 32);
    SetPixels(src.get(), {0xFFFFFF, 0xFFFFFF, 0x646464, 0xFFFFFF, 0x000000});
    ImageHolder dst(1, 5, 1, 32);
    SetPixels(dst.get(), {0, 0, 0xC8C8C8, 0, 0xFFFFFF});
    ZEKDrawImageBlock block{};
    // At 128 both sides weigh one half. White onto black gives 255 * 128 / 256 = 127, which is
    // 0x7F. Source 100 onto target 200 gives 50 + 100 = 150, which is 0x96.
    block.transparency = 128;
    ASSERT_EQ(Transfer(dst.get(), src.get(), block), 0);
    // target * t / 256 + source * (256 - t) / 256, each term rounded down; the
    // fourth byte becomes 255 * (256 - t) / 256.
    EXPECT_TRUE(
        PixelsEqual(dst.get(), {0x7F7F7F7F, 0x7F7F7F7F, 0x7F969696, 0x7F7F7F7F, 0x7F7F7F7F}));
    ImageHolder d24(1, 1, 1, 24);
    SetPixels(d24.get(), {0xC8C8C8});
    ImageHolder s24(1, 1, 1, 24);
    SetPixels(s24.get(), {0x646464});
    // The value is the target's share, so the target keeps 64/256 and the source brings 192/256.
    block.transparency = 64;
    ASSERT_EQ(Transfer(d24.get(), s24.get(), block), 0);
    EXPECT_TRUE(PixelsEqual(d24.get(), {0x7D7D7D})); // 50 + 75
}

TEST_P(DrawContextTest, TransparencyOf256DrawsNothing) {
    ImageHolder src(1, 2, 1, 32);
    SetPixels(src.get(), {0xFFFFFF, 0xFFFFFF});
    ImageHolder dst(1, 2, 1, 32);
    ZEKDrawImageBlock block{};
    // The upper end of the scale leaves the source no weight. That counts as success, not as an
    // error.
    block.transparency = 256;
    EXPECT_EQ(Transfer(dst.get(), src.get(), block), 0);
    EXPECT_TRUE(PixelsEqual(dst.get(), {0, 0}));
}

TEST_P(DrawContextTest, PremultipliedAlphaOver) {
    ImageHolder src(0x04000001, 5, 1, 32);
    // Against the target below: 10 + 100 gives 110 (0x6E); alpha 128 gives 200 * 128 / 256 + 64 =
    // 164 (0xA4); 200 + 100 stops at 255. The opaque pixels stand second and fifth, so one falls
    // within the first group of four and one behind it.
    SetPixels(src.get(), {0x000A0A0A, 0xFF112233, 0x80404040, 0x00C8C8C8, 0xFF445566});
    ImageHolder dst(1, 5, 1, 32);
    SetPixels(dst.get(), {0x55646464, 0x55646464, 0x55C8C8C8, 0x55646464, 0x55000000});
    ASSERT_EQ(Transfer(dst.get(), src.get(), {}), 0);
    // alpha 0 adds (saturating), alpha 255 copies, otherwise
    // min(255, target * (256 - alpha) / 256 + source).
    const std::uint32_t copiedAlpha = sse() ? 0x00000000 : 0x55000000;
    // Only the opaque pixels differ between the routes: SSE leaves 0 in their fourth byte, the
    // plain one keeps 0x55. Blended pixels keep 0x55 on both.
    EXPECT_TRUE(PixelsEqual(dst.get(), {0x556E6E6E, copiedAlpha | 0x112233, 0x55A4A4A4, 0x55FFFFFF,
                                        copiedAlpha | 0x445566}));
}

TEST_P(DrawContextTest, PremultipliedAlphaOverWithTransparency) {
    ImageHolder src(0x04000001, 1, 1, 32);
    SetPixels(src.get(), {0xFFC8C8C8});
    ImageHolder dst(1, 1, 1, 32);
    SetPixels(dst.get(), {0x33646464});
    ZEKDrawImageBlock block{};
    // The fade is applied to the source before the blend, alpha included, so this opaque pixel no
    // longer counts as a plain copy and the target shows through.
    block.transparency = 128;
    ASSERT_EQ(Transfer(dst.get(), src.get(), block), 0);
    // The source fades to colour 100, alpha 127: 100 * 129 / 256 + 100 = 150.
    EXPECT_TRUE(PixelsEqual(dst.get(), {0x33969696}));
}

TEST_P(DrawContextTest, AlphaOntoAlpha) {
    ImageHolder src(0x04000001, 2, 1, 32);
    // Alpha 128 leaves 127 of the white target: 64 + 127 = 191 (0xBF) for the colours and 128 +
    // 127 = 255 for alpha. The all-zero pixel leaves its target untouched.
    SetPixels(src.get(), {0x80404040, 0x00000000});
    ImageHolder dst(0x04000001, 2, 1, 32);
    SetPixels(dst.get(), {0xFFFFFFFF, 0x40102030});
    ZEKDrawImageBlock block{};
    block.flags = kZEKDrawAlphaOntoAlpha;
    ASSERT_EQ(Transfer(dst.get(), src.get(), block), 0);
    // Standard premultiplied "over" on all four bytes: source + target * (255 - a) / 255.
    EXPECT_TRUE(PixelsEqual(dst.get(), {0xFFBFBFBF, 0x40102030}));
}

TEST_P(DrawContextTest, PaletteSourceWithKeyColour) {
    ImageHolder src(0x03000001, 4, 1, 8);
    // The key is compared with the index, not with the colour, so pixels of value 3 are skipped
    // and the white in palette entry 3 never appears.
    src->keyColour = 3;
    src->palette[1] = 0x00112233;
    src->palette[3] = 0x00FFFFFF;
    SetPixels(src.get(), {1, 3, 0, 1});
    ImageHolder dst(1, 4, 1, 32);
    SetPixels(dst.get(), {9, 9, 9, 9});
    ASSERT_EQ(Transfer(dst.get(), src.get(), {}), 0);
    // Index 0 is not the key: its unset palette entry is drawn as opaque black.
    EXPECT_TRUE(PixelsEqual(dst.get(), {0xFF112233, 9, 0xFF000000, 0xFF112233}));
    ImageHolder d24(1, 4, 1, 24);
    ZEKDrawImageBlock block{};
    block.transparency = 128;
    // Only the last pixel is drawn. At half strength onto black, 0x11, 0x22 and 0x33 become 8, 17
    // and 25, which is 0x081119.
    SetPixels(src.get(), {3, 3, 3, 1});
    ASSERT_EQ(Transfer(d24.get(), src.get(), block), 0);
    EXPECT_TRUE(PixelsEqual(d24.get(), {0, 0, 0, 0x081119}));
}

TEST_P(DrawContextTest, GradientMode) {
    ImageHolder src(2, 3, 1, 8);
    // The source holds positions on the way from colour0 to colour1, not colours. Position 0 adds
    // nothing, so the first target pixel keeps its grey.
    SetPixels(src.get(), {0, 255, 128});
    ImageHolder dst(1, 3, 1, 32);
    SetPixels(dst.get(), {0x00101010, 0, 0});
    ZEKDrawImageBlock block{};
    block.flags = kZEKDrawGradient;
    block.colour0 = 0x000000;
    block.colour1 = 0xFFFFFF;
    ASSERT_EQ(Transfer(dst.get(), src.get(), block), 0);
    // Entry 255: channel 254, faded by 256 * 255 / 65536 to 253; entry 128: channel 127
    // and alpha 128, both halved to 64 and 63 (alpha): 0 + 64.
    EXPECT_TRUE(PixelsEqual(dst.get(), {0x00101010, 0x00FDFDFD, 0x00404040}));
    ImageHolder wrong(1, 3, 1, 32);
    EXPECT_EQ(Transfer(dst.get(), wrong.get(), block), 1); // gradients come from 8 bits
}

TEST_P(DrawContextTest, ClippedTransferKeepsItsPlace) {
    ImageHolder src(1, 4, 3, 32);
    SetPixels(src.get(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ImageHolder dst(1, 4, 3, 32);
    ZEKDrawImageBlock block{};
    block.x = -1;
    block.y = 1;
    // The picture starts one column left of the target and one row down. Its first column is lost,
    // its rows 0 and 1 land on target rows 1 and 2, and its last row falls below the clip.
    const ZEKRect clip{0, 0, 2, 2};
    ASSERT_EQ(Transfer(dst.get(), src.get(), block, &clip), 0);
    EXPECT_TRUE(PixelsEqual(dst.get(), {0, 0, 0, 0, 2, 3, 4, 0, 6, 7, 8, 0}, 0xFFFFFF));
    ImageHolder part(1, 4, 3, 32);
    // Cuts out columns 1 to 2 of rows 1 to 2, the values 6, 7, 10 and 11. The corner of this cut,
    // not of the whole picture, lands on the block's position.
    const ZEKRect sourceRect{1, 1, 2, 2};
    block = {};
    block.x = 2;
    block.y = 0;
    block.sourceRect = &sourceRect;
    ASSERT_EQ(Transfer(part.get(), src.get(), block), 0);
    EXPECT_TRUE(PixelsEqual(part.get(), {0, 0, 6, 7, 0, 0, 10, 11, 0, 0, 0, 0}, 0xFFFFFF));
    block.x = 10;
    EXPECT_EQ(Transfer(part.get(), src.get(), block), 0); // nothing overlaps
}

TEST_P(DrawContextTest, IdentityTransformTakesTheDirectPath) {
    ImageHolder src(1, 2, 2, 24);
    SetPixels(src.get(), {1, 2, 3, 4});
    ImageHolder dst(1, 2, 2, 32);
    // The last entry is slightly off 1 on purpose: the comparison with the identity has to allow a
    // small tolerance.
    const float identity[4] = {1.0f, 0.0f, 0.0f, 1.00001f};
    ZEKDrawImageBlock block{};
    block.transform = identity;
    // The source depth is the proof, since the transformed route refuses 24 bits, as the turn
    // below shows.
    EXPECT_EQ(Transfer(dst.get(), src.get(), block), 0); // 24 bits: only the direct path
    EXPECT_TRUE(PixelsEqual(dst.get(), {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004}));
    const float turn[4] = {0.0f, 1.0f, -1.0f, 0.0f};
    block.transform = turn;
    EXPECT_EQ(Transfer(dst.get(), src.get(), block), 1); // turned: 32 bits only
}

TEST_P(DrawContextTest, QuarterTurn) {
    ImageHolder src(1, 2, 3, 32);
    SetPixels(src.get(), {1, 2, 3, 4, 5, 6});
    ImageHolder dst(1, 4, 3, 32);
    const float turn[4] = {0.0f, 1.0f, -1.0f, 0.0f};
    ZEKDrawImageBlock block{};
    // The turn alone sends source rows to columns 0, -1 and -2; moving by 3 brings them to columns
    // 3, 2 and 1, inside the target.
    block.x = 3;
    block.transform = turn;
    ASSERT_EQ(Transfer(dst.get(), src.get(), block), 0);
    // (u, v) lands at (3 - v, u): source column u becomes target row u, source row v
    // target column 3 - v.
    EXPECT_TRUE(PixelsEqual(dst.get(), {0, 0xFF000005, 0xFF000003, 0xFF000001, 0, 0xFF000006,
                                        0xFF000004, 0xFF000002, 0, 0, 0, 0}));
}

TEST_P(DrawContextTest, ScaledTransferWithBlend) {
    ImageHolder src(1, 2, 1, 32);
    SetPixels(src.get(), {0xFFFFFF, 0x000000});
    ImageHolder dst(1, 5, 2, 32);
    // Doubling makes 4 by 2 pixels of the 2 by 1 source, so the fifth column must stay empty.
    const float twice[4] = {2.0f, 0.0f, 0.0f, 2.0f};
    ZEKDrawImageBlock block{};
    block.transform = twice;
    block.transparency = 128;
    ASSERT_EQ(Transfer(dst.get(), src.get(), block), 0);
    const std::uint32_t w = 0x7F7F7F7F; // white at half strength onto black
    // Black leaves no colour, but the fourth byte still gets its 127, so a drawn black pixel
    // differs from an untouched one.
    const std::uint32_t k = 0x7F000000;
    EXPECT_TRUE(PixelsEqual(dst.get(), {w, w, k, k, 0, w, w, k, k, 0}));
}

TEST_P(DrawContextTest, TransformedTransferWithDepth) {
    ImageHolder src(1, 3, 1, 32);
    SetPixels(src.get(), {0x111111, 0x222222, 0x333333});
    ImageHolder dst(1, 3, 1, 32);
    ImageHolder depth(0x2005, 3, 1, 32);
    const std::uint32_t one = 0x3F800000; // 1.0f
    // As floats these are a huge number, 0.5 and 1.0. With the block at 1.0 the first passes, the
    // second fails, and the third passes because equal depth counts as visible.
    SetPixels(depth.get(), {0x7F000000, 0x3F000000, one});
    ZEKDrawImageBlock block{};
    block.flags = kZEKDrawDepthTest; // implies a transformed transfer
    block.depth = 1.0f;
    ASSERT_EQ(Transfer(dst.get(), src.get(), block, nullptr, depth.get()), 0);
    // Written where the block's depth is not greater than the stored one.
    EXPECT_TRUE(PixelsEqual(dst.get(), {0xFF111111, 0, 0xFF333333}));
    // Where a pixel is drawn its depth is stored as well; the failed one keeps 0.5.
    EXPECT_TRUE(PixelsEqual(depth.get(), {one, 0x3F000000, one}));
}

TEST_P(DrawContextTest, DepthImageOfAnotherDepthIsNotUsed) {
    ImageHolder src(1, 2, 1, 32);
    SetPixels(src.get(), {0x111111, 0x222222});
    ImageHolder dst(1, 2, 1, 32);
    // Its size matches the target, so SetTarget accepts it; only the later use as a depth buffer
    // asks for another pixel depth.
    ImageHolder depth(2, 2, 1, 8);
    SetPixels(depth.get(), {0, 0});
    ZEKDrawImageBlock block{};
    block.flags = kZEKDrawDepthTest;
    // If the zero bytes were read as depths, a block at 1.0 would fail the test and nothing would
    // be drawn.
    block.depth = 1.0f;
    ASSERT_EQ(Transfer(dst.get(), src.get(), block, nullptr, depth.get()), 0);
    // Drawn as a plain copy, without a test against the 8-bit picture.
    EXPECT_TRUE(PixelsEqual(dst.get(), {0x111111, 0x222222}));
    EXPECT_TRUE(PixelsEqual(depth.get(), {0, 0}));
}

TEST_P(DrawContextTest, DegenerateTransformDrawsNothing) {
    ImageHolder src(1, 2, 2, 32);
    SetPixels(src.get(), {1, 2, 3, 4});
    ImageHolder dst(1, 2, 2, 32);
    // The determinant is 1 * 1 - 1 * 1 = 0, so target pixels cannot be traced back to the source.
    // The transfer succeeds without drawing.
    const float flat[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ZEKDrawImageBlock block{};
    block.transform = flat;
    EXPECT_EQ(Transfer(dst.get(), src.get(), block), 0);
    EXPECT_TRUE(PixelsEqual(dst.get(), {0, 0, 0, 0}));
}

// Primitives -----------------------------------------------------------------

class PrimitiveTest : public DrawContextTest {
public:
    // A member of the derived class, so it is created after the processor mask is set and released
    // before the mask is lifted.
    Context c_;
    // May be called repeatedly: the one context is bound anew to each target. A failed ASSERT in
    // here leaves only this function, not the calling test.
    void Bind(ZEKImageInfo* target, const ZEKRect* clip = nullptr) {
        ASSERT_EQ(c_->ops.SetTarget(c_.dc, target, clip, nullptr), 0);
    }
    ZEKDrawingContext* dc() { return c_.dc; }
};

TEST_P(PrimitiveTest, FillRectSolidAtEveryDepth) {
    // Reaches down to row 5 of a picture with 3 rows, so the fill also has to be cut at the
    // bottom.
    const ZEKRect rect{1, 1, 2, 5};
    struct Case {
        int bits;
        std::uint32_t colour;
        std::uint32_t expected;
    };
    // The colour is not converted between depths; its low bits are stored as they are, 0x78 for 8
    // bits and 0x5678 for 16.
    for (Case k : {Case{8, 0x12345678, 0x78}, Case{16, 0x12345678, 0x5678},
                   Case{24, 0x12345678, 0x345678}, Case{32, 0x12345678, 0x12345678}}) {
        ImageHolder target(1, 4, 3, k.bits);
        Bind(target.get());
        ASSERT_EQ(dc()->ops.FillRect(dc(), &rect, k.colour, 0, 0), 0);
        ASSERT_EQ(dc()->ops.FinishPrimitive(dc()), 0);
        const std::uint32_t e = k.expected;
        EXPECT_TRUE(PixelsEqual(target.get(), {0, 0, 0, 0, 0, e, e, 0, 0, e, e, 0}))
            << k.bits << " bits";
    }
}

TEST_P(PrimitiveTest, FillRectOutsideTheClipPreparesNothing) {
    ImageHolder target(1, 4, 3, 32);
    const ZEKRect clip{0, 0, 1, 1};
    Bind(target.get(), &clip);
    const ZEKRect rect{2, 2, 3, 2};
    ASSERT_EQ(dc()->ops.FillRect(dc(), &rect, 0xFFFFFF, 0, 0), 0);
    // The fill found no pixels but still counts as prepared, so finishing gives 0 and not the 1
    // for a missing draw call.
    EXPECT_EQ(dc()->ops.FinishPrimitive(dc()), 0);
    EXPECT_TRUE(PixelsEqual(target.get(), std::vector<std::uint32_t>(12, 0)));
}

TEST_P(PrimitiveTest, BlendedFillOntoAlphaTarget) {
    // Five pixels wide: one four-pixel step and a tail.
    ImageHolder target(0x04000001, 5, 2, 32);
    SetPixels(target.get(),
              {0, 0x40404040, 0x40404040, 0x40404040, 0x40404040, 0xFFFFFFFF, 0, 0, 0, 0});
    Bind(target.get());
    const ZEKRect rect{0, 0, 4, 0};
    // Onto 0x40 the red saturates at 255, the other colours become 64 * 128 / 256 = 32 (0x20), and
    // alpha becomes 255 - 191 * 128 / 256 = 160 (0xA0). Onto an empty pixel alpha is 255 - 127 =
    // 128.
    ASSERT_EQ(dc()->ops.FillRect(dc(), &rect, 0x80FF0000, 0, kZEKPrimitiveBlended), 0);
    ASSERT_EQ(dc()->ops.FinishPrimitive(dc()), 0);
    // coverage 128: channel = target * 128 / 256 + colour; alpha = 255 - (255 - a) * 128 / 256.
    const std::uint32_t p = 0xA0FF2020;
    EXPECT_TRUE(PixelsEqual(target.get(), {0x80FF0000, p, p, p, p, 0xFFFFFFFF, 0, 0, 0, 0}));
}

TEST_P(PrimitiveTest, BlendedFillWithTransparency) {
    ImageHolder target(1, 2, 1, 32);
    SetPixels(target.get(), {0x11646464, 0x11646464});
    ImageHolder t24(1, 2, 1, 24);
    SetPixels(t24.get(), {0x646464, 0x646464});
    // The same fill has to give the same colours at 32 and at 24 bits.
    for (ZEKImageInfo* img : {target.get(), t24.get()}) {
        Bind(img);
        // One pixel only, since both edges are included; the second pixel shows that the fill
        // stops.
        const ZEKRect rect{0, 0, 0, 0};
        // opacity 128: colour 200 -> 100, coverage 255 -> 127.
        ASSERT_EQ(dc()->ops.FillRect(dc(), &rect, 0xFFC8C8C8, 128, kZEKPrimitiveBlended), 0);
        ASSERT_EQ(dc()->ops.FinishPrimitive(dc()), 0);
    }
    // 100 * 129 / 256 + 100 = 150; a target without the alpha flag keeps its byte.
    EXPECT_TRUE(PixelsEqual(target.get(), {0x11969696, 0x11646464}));
    EXPECT_TRUE(PixelsEqual(t24.get(), {0x969696, 0x646464}));
}

TEST_P(PrimitiveTest, BlendIsSolidBelow24Bits) {
    ImageHolder target(0x01000001, 2, 1, 8);
    Bind(target.get());
    const ZEKRect rect{0, 0, 1, 0};
    // The blend flag has no effect at 8 bits: the low byte 7 is stored although the top byte asks
    // for a faint colour.
    ASSERT_EQ(dc()->ops.FillRect(dc(), &rect, 0x10000007, 0, kZEKPrimitiveBlended), 0);
    ASSERT_EQ(dc()->ops.FinishPrimitive(dc()), 0);
    EXPECT_TRUE(PixelsEqual(target.get(), {7, 7}));
}

// Draws with `draw`, then returns the target as '#' (touched) and '.' rows.
template <typename Draw>
std::vector<std::string> Shape(PrimitiveTest* test, std::int32_t w, std::int32_t h, Draw draw,
                               const ZEKRect* clip = nullptr) {
    // Eight bits are enough, since only zero or non-zero counts. The callers draw with colour 1.
    ImageHolder target(1, w, h, 8);
    test->Bind(target.get(), clip);
    // The draw function only prepares; the pixels are there after FinishPrimitive, which has to
    // run before they are read.
    EXPECT_EQ(draw(test->dc()), 0);
    EXPECT_EQ(test->dc()->ops.FinishPrimitive(test->dc()), 0);
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string r;
        for (int x = 0; x < w; ++x) {
            r += GetImagePixel(target.get(), x, y) != 0 ? '#' : '.';
        }
        rows.push_back(r);
    }
    return rows;
}

using Rows = std::vector<std::string>;

TEST_P(PrimitiveTest, Lines) {
    auto line = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        return [=](ZEKDrawingContext* dc) { return dc->ops.DrawLine(dc, x0, y0, x1, y1, 1, 0, 0); };
    };
    // The row is x * 2 / 3 rounded down, so columns 0 to 3 fall on rows 0, 0, 1 and 2. The
    // reversed line must touch the same pixels.
    EXPECT_EQ(Shape(this, 4, 3, line(0, 0, 3, 2)), (Rows{"##..", "..#.", "...#"}));
    EXPECT_EQ(Shape(this, 4, 3, line(3, 2, 0, 0)), (Rows{"##..", "..#.", "...#"}));
    EXPECT_EQ(Shape(this, 4, 3, line(3, 1, 0, 1)), (Rows{"....", "####", "...."}));
    // Both ends lie outside the picture, yet the part between them is drawn.
    EXPECT_EQ(Shape(this, 4, 3, line(1, -5, 1, 9)), (Rows{".#..", ".#..", ".#.."}));
    EXPECT_EQ(Shape(this, 4, 3, line(-9, 0, -2, 2)), (Rows{"....", "....", "...."}));
    const ZEKRect clip{1, 1, 3, 1};
    // The clipped line keeps the pixel it has in the full picture: cutting must not restart the
    // stepping at the clip's edge.
    EXPECT_EQ(Shape(this, 4, 3, line(0, 0, 3, 2), &clip), (Rows{"....", "..#.", "...."}));
}

TEST_P(PrimitiveTest, Ellipse) {
    auto ellipse = [](ZEKPoint c, ZEKPoint r) {
        return [=](ZEKDrawingContext* dc) { return dc->ops.FillEllipse(dc, c, r, 1, 0, 0); };
    };
    // A radius of 2 about column 3 covers columns 1 to 5, that is twice the radius plus the
    // centre.
    EXPECT_EQ(Shape(this, 7, 7, ellipse({3, 3}, {2, 2})),
              (Rows{".......", "..###..", ".#####.", ".#####.", ".#####.", "..###..", "......."}));
    // The sign of a radius does not matter, and a height of 0 still leaves one row.
    EXPECT_EQ(Shape(this, 7, 3, ellipse({3, 1}, {-3, 0})), (Rows{".......", "#######", "......."}));
    EXPECT_EQ(Shape(this, 7, 5, ellipse({3, 2}, {3, 2})),
              (Rows{".#####.", "#######", "#######", "#######", ".#####."}));
}

TEST_P(PrimitiveTest, Polygon) {
    auto polygon = [](std::vector<ZEKPoint> points) {
        // The points are captured by copy, so they stay valid when Shape calls the function later.
        return [=](ZEKDrawingContext* dc) {
            return dc->ops.FillPolygon(dc, points.data(), static_cast<std::int32_t>(points.size()),
                                       1, 0, 0);
        };
    };
    // The rows stop before the lowest corner: y from 0 to 3 fills rows 0 to 2, while the right
    // column 3 is included.
    EXPECT_EQ(Shape(this, 5, 4, polygon({{1, 0}, {3, 0}, {3, 3}, {1, 3}})),
              (Rows{".###.", ".###.", ".###.", "....."}));
    // The slanted edge is covered generously: row 0 already takes columns 0 and 1, and row y
    // reaches column y + 1.
    EXPECT_EQ(Shape(this, 5, 4, polygon({{0, 0}, {4, 4}, {0, 4}})),
              (Rows{"##...", "###..", "####.", "#####"}));
    // Two points enclose no area; that draws nothing and is no error.
    EXPECT_EQ(Shape(this, 5, 4, polygon({{0, 0}, {4, 4}})),
              (Rows{".....", ".....", ".....", "....."}));
}

TEST_P(PrimitiveTest, SolidFillOf24BitsStartsAtTheLeftColumn) {
    ImageHolder target(1, 5, 1, 24);
    Bind(target.get());
    const ZEKRect rect{2, 0, 3, 0};
    ASSERT_EQ(dc()->ops.FillRect(dc(), &rect, 0xFFABCDEF, 0, 0), 0);
    ASSERT_EQ(dc()->ops.FinishPrimitive(dc()), 0);
    // The bytes are compared directly. Column 2 starts at byte 6, the lowest colour byte comes
    // first, and the top byte of the colour is dropped.
    const std::uint8_t expected[15] = {0,    0,    0,    0,    0, 0, 0xEF, 0xCD,
                                       0xAB, 0xEF, 0xCD, 0xAB, 0, 0, 0};
    EXPECT_EQ(std::memcmp(target->pixels, expected, 15), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, DrawContextTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         MaskRowName);
// The derived fixture is a suite of its own; without this its tests would not run, whatever the
// base suite has.
INSTANTIATE_TEST_SUITE_P(Families, PrimitiveTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         MaskRowName);

} // namespace

namespace {

// Wild coordinates, radii and transforms never touch pixels outside the clip.
TEST(DrawContextRobustness, WildGeometryStaysInsideTheClip) {
    ImageHolder target(1, 16, 12, 32);
    ImageHolder src(0x04000001, 5, 4, 32);
    // Opaque white, so that a transferred pixel cannot be mistaken for an untouched one.
    SetPixels(src.get(), std::vector<std::uint32_t>(20, 0xFFFFFFFF));
    const ZEKRect clip{3, 2, 11, 8};
    // A fixed start makes the figures repeat from run to run. It is not reset between masks, so
    // they work on different stretches of the sequence.
    std::uint32_t r = 12345;
    auto next = [&r]() {
        r = r * 1103515245u + 12345u;
        // Three kinds of number: -10 to 29, close to the picture; any 32-bit value, extremes
        // included; and -50000 to 49999. The first kind makes real hits likely, the others strain
        // the arithmetic.
        const std::int32_t kinds[] = {static_cast<std::int32_t>(r >> 16) % 40 - 10,
                                      static_cast<std::int32_t>(r),
                                      static_cast<std::int32_t>(r >> 4) % 100000 - 50000};
        return kinds[(r >> 28) % 3];
    };
    for (std::uint32_t mask : zektest::kProcessorMasks) {
        zektest::ProcessorMaskScope scope(mask);
        Context c;
        // The target is not cleared between masks, so a stray pixel from any round is still there
        // for the check at the end.
        ASSERT_EQ(c->ops.SetTarget(c.dc, target.get(), &clip, nullptr), 0);
        for (int i = 0; i < 3000; ++i) {
            const std::uint32_t flags = (r >> 3) & 1;
            switch (i % 5) {
            case 0:
                static_cast<void>(
                    c->ops.DrawLine(c.dc, next(), next(), next(), next(), 0xFF01, 0, flags));
                break;
            case 1: {
                const ZEKRect rect{next(), next(), next(), next()};
                static_cast<void>(c->ops.FillRect(c.dc, &rect, 0xFF01, 0, flags));
                break;
            }
            case 2:
                static_cast<void>(
                    c->ops.FillEllipse(c.dc, {next(), next()}, {next(), next()}, 0xFF01, 0, flags));
                break;
            case 3: {
                const ZEKPoint points[5] = {{next(), next()},
                                            {next(), next()},
                                            {next(), next()},
                                            {next(), next()},
                                            {next(), next()}};
                // Uses 3, 4 or 5 of the points, depending on the round.
                static_cast<void>(c->ops.FillPolygon(c.dc, points, 3 + i % 3, 0xFF01, 0, flags));
                break;
            }
            default: {
                // Dividing by different numbers gives fractional entries, from moderate scales to
                // enormous ones.
                const float m[4] = {
                    static_cast<float>(next()) / 7.0f, static_cast<float>(next()) / 3.0f,
                    static_cast<float>(next()) / 5.0f, static_cast<float>(next()) / 9.0f};
                ZEKDrawImageBlock block{};
                block.x = next();
                block.y = next();
                block.source = src.get();
                block.transform = m;
                const ZEKRect sourceRect{next(), next(), next(), next()};
                // Odd rounds cut out a wild part of the source, even rounds use all of it. The
                // rectangle and the matrix are passed by address and outlive FinishImage below.
                block.sourceRect = (i & 1) != 0 ? &sourceRect : nullptr;
                // A refusal is acceptable for such input, but then there is nothing to finish.
                if (c->ops.DrawImage(c.dc, &block) == 0) {
                    static_cast<void>(c->ops.FinishImage(c.dc));
                }
                // Goes straight to the next round, because the FinishPrimitive after the switch
                // belongs to the primitives only.
                continue;
            }
            }
            // Must succeed even for a shape wholly outside the clip, since a draw call came before
            // it.
            ASSERT_EQ(c->ops.FinishPrimitive(c.dc), 0);
        }
    }
    int drawn = 0;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The clip's edges belong to it: columns 3 to 11 and rows 2 to 8 may change,
            // everything around them must still be 0.
            if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom) {
                ASSERT_EQ(GetImagePixel(target.get(), x, y), 0u) << "(" << x << ", " << y << ")";
            } else {
                drawn += GetImagePixel(target.get(), x, y) != 0 ? 1 : 0;
            }
        }
    }
    // Without this the test would also pass if nothing had been drawn at all.
    EXPECT_GT(drawn, 0);
}

} // namespace
