/*
 * Looks an error value up among the fixed codes first and only then treats it as the address of a
 * message.
 */
#include "foundation/error.h"

const char* kbxGetErrorMessage(KBXError error) {
    switch (error) {
    case kbxErrorSuccess:
        return "関数は成功しました。";
    case kbxErrorGeneral:
        return "一般的なエラーが発生しました。";
    case kbxErrorAborted:
        return "処理が中断されました。";
    case kbxErrorInvalidParameter:
        return "不正なパラメータが指定されました。";
    case kbxErrorTimeout:
        return "関数はタイムアウトしました。";
    case kbxErrorPending:
        return "処理がペンディング状態です。";
    case kbxErrorContinue:
        return "処理は継続中です。";
    case kbxErrorNotImplemented:
        return "未対応の機能を利用しようとしました。";
    default:
        break;
    }
    // A small unknown code such as 7 has no bits above the low 16, so it is never returned as a
    // pointer.
    if (kbxErrorIsMessage(error)) {
        return reinterpret_cast<const char*>(error);
    }
    return "未知のエラーコードです。";
}
