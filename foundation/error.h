#pragma once
// KBXError: the result of every library operation. Small values 0..65535 and -1
// are codes with fixed messages; any other value is the address of a constant
// NUL-terminated message text (UTF-8), so a failure can carry its exact reason.
#include <cstdint>

using KBXError = std::intptr_t;

enum : KBXError {
    kbxErrorSuccess = 0,          // the operation succeeded
    kbxErrorGeneral = 1,          // a failure without a more specific reason
    kbxErrorAborted = 2,          // the operation was interrupted (user cancel)
    kbxErrorInvalidParameter = 3, // an argument was out of range or inconsistent
    kbxErrorTimeout = 4,          // a wait timed out
    kbxErrorPending = 5,          // the operation has not finished yet
    kbxErrorContinue = 6,         // the operation goes on (more calls needed)
    kbxErrorNotImplemented = -1,  // the requested feature is not supported
};

// Turns an error value made from a constant message text into a KBXError.
inline KBXError kbxErrorFromMessage(const char* message) {
    return reinterpret_cast<KBXError>(message);
}

// True when the value is a message address rather than a code.
inline bool kbxErrorIsMessage(KBXError e) {
    return e != kbxErrorNotImplemented && (static_cast<std::uintptr_t>(e) >> 16) != 0;
}

// The message of any error value: the fixed text of a code, "未知のエラーコードです。"
// for an unknown code, or the message address itself.
const char* kbxGetErrorMessage(KBXError error);
