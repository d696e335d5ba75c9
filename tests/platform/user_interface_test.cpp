/*
 * Exercises message boxes without a screen, and the two text outputs for diagnostics. A request
 * goes to the handler in force: the default one answers at once and traces the text, while a
 * scripted user records the request and hands out prepared answers. Scripted users nest by scope,
 * and the earlier handler returns when one ends.
 */
#include "platform/user_interface.h"
#include "platform/diagnostics.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;

TEST(UserInterfaceHook, DefaultAnswersSafelyWithoutBlocking) {
    struct Row {
        MessageButtons buttons;
        MessageAnswer answer;
    } rows[] = {
        {MessageButtons::Ok, MessageAnswer::Ok},
        {MessageButtons::OkCancel, MessageAnswer::Cancel},
        {MessageButtons::YesNoCancel, MessageAnswer::Cancel},
        {MessageButtons::YesNo, MessageAnswer::No},
        {MessageButtons::RetryCancel, MessageAnswer::Cancel},
        {MessageButtons::AbortRetryIgnore, MessageAnswer::Abort},
    };
    zektest::TraceCapture trace;
    for (const Row& r : rows) {
        EXPECT_EQ(platform::ShowMessage({"本文", "題", r.buttons, platform::MessageIcon::Question}),
                  r.answer);
    }
    // The trace puts the caption first, the reverse of the order in the request.
    EXPECT_NE(trace.text().find("題: 本文"), std::string::npos);
}

TEST(UserInterfaceHook, ScriptedUserRecordsAndAnswersInOrderThenRestores) {
    {
        platform::ScriptedUser user({MessageAnswer::Yes, MessageAnswer::Retry});
        EXPECT_EQ(platform::ShowMessage({"a", "b", MessageButtons::YesNoCancel}),
                  MessageAnswer::Yes);
        {
            // The inner user takes over only for its scope. It uses its own answer, so the outer
            // Retry is still waiting afterwards.
            platform::ScriptedUser inner({MessageAnswer::No});
            EXPECT_EQ(platform::ShowMessage({"c", "d", MessageButtons::YesNo}), MessageAnswer::No);
            EXPECT_EQ(inner.requests().size(), 1u);
        }
        EXPECT_EQ(platform::ShowMessage({"e", "f", MessageButtons::RetryCancel}),
                  MessageAnswer::Retry);
        EXPECT_EQ(platform::ShowMessage({"g", "h", MessageButtons::RetryCancel}),
                  MessageAnswer::Cancel); // queue empty: the safe default
        // Requests a, e and g are recorded here; c went to the inner user. The last one counts
        // although no answer was left for it.
        ASSERT_EQ(user.requests().size(), 3u);
        EXPECT_EQ(user.requests()[0].text, "a");
        EXPECT_EQ(user.requests()[0].caption, "b");
        EXPECT_EQ(user.requests()[1].buttons, MessageButtons::RetryCancel);
    }
    // Back to the default handler.
    EXPECT_EQ(platform::ShowMessage({"x", "y", MessageButtons::YesNo}), MessageAnswer::No);
}

TEST(Diagnostics, SinksReceiveTextAndAreSilentByDefault) {
    zektest::TraceCapture trace;
    zektest::TraceCapture debug(zektest::TraceCapture::Channel::DebugOutput);
    platform::Trace("one ");
    platform::OutputDebugText("two");
    platform::Trace(nullptr);
    // The null text added nothing, and the debug text did not leak into this channel.
    EXPECT_EQ(trace.text(), "one ");
    EXPECT_EQ(debug.text(), "two");
}

} // namespace
