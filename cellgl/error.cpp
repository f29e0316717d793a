/*
 * Keeps each thread's last failure in thread-local storage, and the load limits and message
 * handler in process-wide atomics. A failing call goes through setError, which formats the text,
 * replaces the stored one and raises a serial; an outer entry point may then add the file name
 * with prefixError. SavedError copies the whole thread state and can put it back after a recovery.
 * sendMessage shares the formatter but leaves the failure state alone.
 */
#include "cellgl/error.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "cellgl/error_state.h"

namespace cellgl {

namespace {

// Seeded from a default LoadLimits, so the starting value of 256 << 20 = 268435456 bytes is
// written down only in error.h.
std::atomic<int64_t> maxImageBytes{LoadLimits().maxImageBytes};
std::atomic<int64_t> maxMemberBytes{LoadLimits().maxMemberBytes};
std::atomic<MessageHandler> messageHandler{nullptr};

// Each failure gets a text object of its own, never edited afterwards: the pointer
// lastErrorMessage hands out stays valid while the state, or a SavedError, holds the text.
struct ThreadError {
  Error error = Error::none;
  std::shared_ptr<const std::string> message;
  // Raised by setError alone: prefixError rewrites the text without counting a new failure.
  unsigned long serial = 0;
};

// The state is built on a thread's first use, so a thread without failures reads Error::none, a
// null message and serial 0.
ThreadError& threadError() {
  thread_local ThreadError state;
  return state;
}

// Measures first, then writes. The first vsnprintf uses up the argument list it walks, so it gets
// a copy and the real one stays fresh for the second. Empty text and a formatting error both give
// an empty string.
std::string format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0)
    return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  // The extra byte is for the terminator, which lands on the string's own: five characters need a
  // size of 6.
  std::vsnprintf(&text[0], text.size() + 1, format, args);
  return text;
}

}  // namespace

void setLoadLimits(const LoadLimits& limits) {
  maxImageBytes.store(limits.maxImageBytes);
  maxMemberBytes.store(limits.maxMemberBytes);
}

LoadLimits loadLimits() {
  LoadLimits limits;
  limits.maxImageBytes = maxImageBytes.load();
  limits.maxMemberBytes = maxMemberBytes.load();
  return limits;
}

const char* errorName(Error error) {
  switch (error) {
    case Error::none: return "none";
    case Error::notFound: return "notFound";
    case Error::notRegularFile: return "notRegularFile";
    case Error::overLimit: return "overLimit";
    case Error::corrupt: return "corrupt";
    case Error::unsupported: return "unsupported";
    case Error::outOfMemory: return "outOfMemory";
    case Error::io: return "io";
    case Error::gl: return "gl";
    case Error::invalidArgument: return "invalidArgument";
  }
  // Kept outside the switch, which has no default label, so a compiler that checks enum switches
  // can report an enumerator left out.
  return "unknown";
}

Error lastError() {
  return threadError().error;
}

const char* lastErrorMessage() {
  const ThreadError& state = threadError();
  return state.message != nullptr ? state.message->c_str() : "";
}

void setMessageHandler(MessageHandler handler) {
  messageHandler.store(handler);
}

bool setError(Error error, const char* text, ...) {
  va_list args;
  va_start(args, text);
  ThreadError& state = threadError();
  state.error = error;
  // The new text is complete before the old one is released, so an argument may point into the
  // current lastErrorMessage.
  state.message = std::make_shared<const std::string>(format(text, args));
  ++state.serial;
  va_end(args);
  return false;
}

void prefixError(const char* name) {
  ThreadError& state = threadError();
  std::string prefix = escapeName(name) + ": ";
  std::string message = state.message != nullptr ? *state.message : std::string();
  // A deeper call that knew the name already put it first.
  if (message.compare(0, prefix.size(), prefix) != 0)
    state.message = std::make_shared<const std::string>(prefix + message);
}

unsigned long errorSerial() {
  return threadError().serial;
}

SavedError::SavedError() {
  const ThreadError& state = threadError();
  error = state.error;
  message = state.message;
  serial = state.serial;
}

void SavedError::restore() const {
  ThreadError& state = threadError();
  state.error = error;
  state.message = message;
  state.serial = serial;
}

std::string escapeName(const char* text) {
  std::string escaped;
  if (text == nullptr)
    return escaped;
  static const char hex[] = "0123456789abcdef";
  for (const char* p = text; *p != '\0'; ++p) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test below 0x20; as
    // unsigned they are copied unchanged, which keeps UTF-8 names readable.
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      case '\\': escaped += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          escaped += "\\x";
          // High digit first: 0x1b takes hex[1] and hex[11], giving 1b.
          escaped += hex[c >> 4];
          escaped += hex[c & 0xF];
        } else {
          escaped += static_cast<char>(c);
        }
    }
  }
  return escaped;
}

void sendMessage(MessageKind kind, std::FILE* console, const char* text, ...) {
  va_list args;
  va_start(args, text);
  std::string message = format(text, args);
  va_end(args);
  // Loaded once, so the pointer tested is the pointer called even if another thread changes the
  // handler in between.
  MessageHandler handler = messageHandler.load();
  if (handler != nullptr)
    handler(kind, message.c_str());
  else
    std::fputs(message.c_str(), console);
}

}  // namespace cellgl
