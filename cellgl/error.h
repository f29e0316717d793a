#pragma once
// Load limits, the reason for the calling thread's last failure, and where the library's messages
// go. Every function here may be called from any thread.

#include <cstdint>

#include "cellgl/export.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// Ceilings on what one load may take: the decoded bytes of an image (the decoder's own working
// memory included) and the declared size of one archive member.
struct LoadLimits {
  int64_t maxImageBytes = int64_t(256) << 20;
  int64_t maxMemberBytes = int64_t(256) << 20;
};

// Applies to every load that starts afterwards, in any thread.
void setLoadLimits(const LoadLimits& limits);
LoadLimits loadLimits();

// New values go at the end, so that every value keeps its number. invalidArgument: a null
// pointer, a negative size, an image without data.
enum class Error { none, notFound, notRegularFile, overLimit, corrupt, unsupported, outOfMemory, io, gl, invalidArgument };

// The enumerator as written ("none", "overLimit", ...); "unknown" for a value outside the enum.
const char* errorName(Error error);

// The calling thread's last failure; calls that succeed leave it as it was.
Error lastError();
// One line naming the file (as given) and what failed; "" when the thread has had no failure.
// The text stays valid, and the same, until the calling thread's next failing call: calls that
// succeed, in this thread or any other, neither change nor free it.
const char* lastErrorMessage();

enum class MessageKind { info, error };
using MessageHandler = void (*)(MessageKind kind, const char* text);

// Sends every message the library prints to handler instead; nullptr restores printing to the
// console. The handler may be called from any thread that calls into the library.
void setMessageHandler(MessageHandler handler);

}  // namespace cellgl
CELLGL_PUBLIC_END
