/*
 * Checks an adaptive frequency table through its public calls. Each test gets a freshly reset
 * model, raises counts with Update and then compares entry order, total and cumulative counts.
 * Update takes a position in the table rather than a symbol, so a symbol that may have moved is
 * first looked up with FindSymbol.
 */
#include "codec/arithmetic_model.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class FrequencyModelTest : public ::testing::Test {
protected:
    void SetUp() override { model->Reset(); }
    std::unique_ptr<FrequencyModel> model = std::make_unique<FrequencyModel>();
};

TEST_F(FrequencyModelTest, StartsWithEveryByteAndTheEscapeOnce) {
    EXPECT_EQ(model->GetTotal(), 257u);
    EXPECT_EQ(model->GetUsed(), 257u);
    for (std::uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(model->GetEntry(i).count, 1);
        EXPECT_EQ(model->GetEntry(i).symbol, static_cast<std::int16_t>(i));
    }
    EXPECT_EQ(model->GetEntry(256).symbol, -1);
    EXPECT_EQ(model->FindSymbol(-1), 256);
    EXPECT_EQ(model->FindSymbol(300), -1);
    EXPECT_EQ(model->CountBefore(10), 10u);
}

TEST_F(FrequencyModelTest, MovesARaisedEntryAboveOnlyStrictlySmallerCounts) {
    model->Update(5); // symbol 5 -> count 2, first
    EXPECT_EQ(model->GetEntry(0).symbol, 5);
    EXPECT_EQ(model->GetEntry(0).count, 2);
    // Symbol 5 left position 5, so symbols 0 to 4 slid down one place and 6 stayed.
    EXPECT_EQ(model->GetEntry(5).symbol, 4);
    EXPECT_EQ(model->GetEntry(6).symbol, 6);
    model->Update(static_cast<std::uint32_t>(model->FindSymbol(9))); // count 2: behind 5
    EXPECT_EQ(model->GetEntry(0).symbol, 5);
    EXPECT_EQ(model->GetEntry(1).symbol, 9);
    model->Update(1); // 9 -> count 3: before 5
    EXPECT_EQ(model->GetEntry(0).symbol, 9);
    EXPECT_EQ(model->GetEntry(1).symbol, 5);
    EXPECT_EQ(model->GetTotal(), 260u);
    // The counts 3 and 2 stand before position 2.
    EXPECT_EQ(model->CountBefore(2), 5u);
}

TEST_F(FrequencyModelTest, HalvesAllCountsWhenTheTotalPasses8191) {
    // 257 + 7934 = 8191: not yet.
    for (int i = 0; i < 7934; ++i) {
        model->Update(static_cast<std::uint32_t>(model->FindSymbol(3)));
    }
    EXPECT_EQ(model->GetTotal(), 8191u);
    EXPECT_EQ(model->GetEntry(0).count, 7935);
    model->Update(0); // the total would be 8192
    EXPECT_EQ(model->GetEntry(0).symbol, 3);
    // Halving rounds up, so a count of 1 becomes (1 + 1) / 2 = 1 and no entry drops to zero.
    EXPECT_EQ(model->GetEntry(0).count, (7936 + 1) / 2);
    EXPECT_EQ(model->GetEntry(1).count, 1);
    EXPECT_EQ(model->GetTotal(), 3968u + 256u);
}

} // namespace
