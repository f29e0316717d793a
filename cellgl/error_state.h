#pragma once
// The library's side of error.h: recording a failure for the calling thread and sending a message.

#include <cstdio>
#include <memory>
#include <string>

#include "cellgl/error.h"
#include "cellgl/export.h"

namespace cellgl {

// Records error and the formatted text as the calling thread's last failure. Returns false, so
// that a failing path can end with `return setError(...)`.
CELLGL_INTERNAL bool setError(Error error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Puts "name: " (name escaped) before the thread's last message, for an entry point that knows
// the file a deeper call failed on; a message that already starts so is left as it is.
CELLGL_INTERNAL void prefixError(const char* name);

// Counts the failures recorded by the calling thread, so a caller can tell whether a call it made
// recorded a reason of its own.
CELLGL_INTERNAL unsigned long errorSerial();

// The calling thread's failure as it stood when this was made, to put back when a step that
// failed on the way was recovered from: a call that succeeds in the end leaves the reason as it
// found it, its text at the same address. Restoring takes errorSerial back too.
class CELLGL_INTERNAL SavedError {
 public:
  SavedError();
  void restore() const;

 private:
  Error error;
  std::shared_ptr<const std::string> message;
  unsigned long serial;
};

// The text with control characters and backslashes escaped (\n, \t, \x1b, \\), for names in messages.
CELLGL_INTERNAL std::string escapeName(const char* text);

// Formats a message and hands it to the handler, or writes it to console when none is set. The
// handler gets exactly the text the console would (its newline included).
CELLGL_INTERNAL void sendMessage(MessageKind kind, std::FILE* console, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace cellgl
