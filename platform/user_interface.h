#pragma once
// The one way library code asks the user something. The viewer installs a Qt
// handler, the command-line tool a non-interactive one, tests a scripted one;
// without a handler the safe default answer is taken at once and the question is
// sent to the trace hook, so no library call ever waits on a dialog.
#include <deque>
#include <string>
#include <vector>

namespace platform {

// Button sets and icons of a message box, with the values the system uses.
enum class MessageButtons : unsigned {
    Ok = 0,
    OkCancel = 1,
    AbortRetryIgnore = 2,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5,
};

enum class MessageIcon : unsigned {
    None = 0,
    Error = 0x10,       // hand / stop
    Question = 0x20,
    Warning = 0x30,     // exclamation
    Information = 0x40, // asterisk
};

// Answers, with the system's values.
enum class MessageAnswer : int {
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
};

struct MessageRequest {
    std::string text;    // UTF-8
    std::string caption; // UTF-8
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

using MessageHandler = MessageAnswer (*)(void* context, const MessageRequest& request);

// Shows a message box through the installed handler and returns its answer.
MessageAnswer ShowMessage(const MessageRequest& request);

// The answer that loses nothing and starts nothing: Cancel where there is one,
// otherwise No, otherwise Ignore / Ok.
MessageAnswer SafeDefaultAnswer(MessageButtons buttons);

// Installs a handler; nullptr restores the non-interactive default. Returns the
// previous handler and context through the out-parameters when they are not null.
void SetMessageHandler(MessageHandler handler, void* context,
                       MessageHandler* previous = nullptr, void** previousContext = nullptr);

// A scripted user for tests: records every request and answers from a queue
// (the safe default once the queue is empty). Installs itself for its lifetime.
class ScriptedUser {
public:
    explicit ScriptedUser(std::deque<MessageAnswer> answers = {});
    ~ScriptedUser();
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    void Answer(MessageAnswer answer) { answers_.push_back(answer); }
    const std::vector<MessageRequest>& requests() const { return requests_; }

private:
    static MessageAnswer Handle(void* context, const MessageRequest& request);

    std::deque<MessageAnswer> answers_;
    std::vector<MessageRequest> requests_;
    MessageHandler previous_ = nullptr;
    void* previousContext_ = nullptr;
};

} // namespace platform
