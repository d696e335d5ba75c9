/*
 * Routes questions to one process-wide handler, or answers them at once from the button set when
 * none is installed. The handler and its context are a pair of globals that are replaced together,
 * and the old pair can be handed back, so installations can nest. The scripted user relies on this
 * to put back what it found.
 */
#include "platform/user_interface.h"

#include "platform/diagnostics.h"

namespace platform {
namespace {

MessageHandler g_handler = nullptr;
void* g_context = nullptr;

} // namespace

MessageAnswer SafeDefaultAnswer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
        return MessageAnswer::Ok;
    case MessageButtons::AbortRetryIgnore:
        return MessageAnswer::Abort;
    case MessageButtons::YesNo:
        return MessageAnswer::No;
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel:
    case MessageButtons::RetryCancel:
        break;
    }
    // A value outside the enumeration also ends here, since the switch has no default.
    return MessageAnswer::Cancel;
}

MessageAnswer ShowMessage(const MessageRequest& request) {
    if (g_handler != nullptr) {
        return g_handler(g_context, request);
    }
    Trace(request.caption.c_str());
    Trace(": ");
    Trace(request.text.c_str());
    Trace("\n");
    return SafeDefaultAnswer(request.buttons);
}

void SetMessageHandler(MessageHandler handler, void* context, MessageHandler* previous,
                       void** previousContext) {
    // Saved before the globals change, or the caller would get back the handler it is installing.
    if (previous != nullptr) {
        *previous = g_handler;
    }
    if (previousContext != nullptr) {
        *previousContext = g_context;
    }
    g_handler = handler;
    g_context = context;
}

ScriptedUser::ScriptedUser(std::deque<MessageAnswer> answers) : answers_(std::move(answers)) {
    SetMessageHandler(&ScriptedUser::Handle, this, &previous_, &previousContext_);
}

// Nested scripted users must end in reverse order of construction, or a destructor would reinstall
// a context that no longer exists.
ScriptedUser::~ScriptedUser() { SetMessageHandler(previous_, previousContext_); }

MessageAnswer ScriptedUser::Handle(void* context, const MessageRequest& request) {
    auto* self = static_cast<ScriptedUser*>(context);
    // Recorded first, so that questions answered by default are kept too.
    self->requests_.push_back(request);
    if (self->answers_.empty()) {
        return SafeDefaultAnswer(request.buttons);
    }
    MessageAnswer a = self->answers_.front();
    self->answers_.pop_front();
    return a;
}

} // namespace platform
