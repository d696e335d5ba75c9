/*
 * Checks that kbxGetErrorMessage gives the fixed text for each listed code, one shared text for
 * the unknown ones, and the pointer itself for a value made from a message.
 */
#include "foundation/error.h"

#include <gtest/gtest.h>

namespace {

TEST(KBXError, EveryValueHasAMessage) {
    static const char kOwn[] = "独自のメッセージ";
    struct Row {
        KBXError value;
        const char* message;
    } rows[] = {
        {0, "関数は成功しました。"},
        {1, "一般的なエラーが発生しました。"},
        {2, "処理が中断されました。"},
        {3, "不正なパラメータが指定されました。"},
        {4, "関数はタイムアウトしました。"},
        {5, "処理がペンディング状態です。"},
        {6, "処理は継続中です。"},
        {-1, "未対応の機能を利用しようとしました。"},
        {7, "未知のエラーコードです。"},
        {65535, "未知のエラーコードです。"},
        {-2, nullptr}, // an address-like value: returned as the message itself
        {kbxErrorFromMessage(kOwn), kOwn},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        if (r.message == nullptr) {
            // Compares the address only, since -2 does not point at readable text.
            EXPECT_EQ(kbxGetErrorMessage(r.value), reinterpret_cast<const char*>(r.value));
        } else {
            EXPECT_STREQ(kbxGetErrorMessage(r.value), r.message);
        }
    }
    // EXPECT_STREQ compares characters, so this line checks that the same pointer comes back and
    // not a copy.
    EXPECT_EQ(kbxGetErrorMessage(kbxErrorFromMessage(kOwn)), kOwn);
}

} // namespace
