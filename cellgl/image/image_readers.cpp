/*
 * Keeps one process-wide map from lowercase extension to image reader and turns files or
 * caller-held bytes into images. A load first sees that the built-in readers are registered, then
 * opens or borrows the bytes, picks the reader by extension, decodes, and brings the result down
 * to 8-bit samples. Failure travels as null plus the calling thread's error state; the error
 * serial is compared around a call so that a general reason is set only where the callee recorded
 * none.
 */
#include "cellgl/image/image_readers.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "cellgl/error_state.h"
#include "cellgl/image/image_conversions.h"
#include "cellgl/image/reader_registry.h"
#include "cellgl/image/readers/astc_reader.h"
#include "cellgl/image/readers/bmp_reader.h"
#include "cellgl/image/readers/dds_reader.h"
#include "cellgl/image/readers/exr_reader.h"
#include "cellgl/image/readers/hdr_reader.h"
#include "cellgl/image/readers/jpeg_reader.h"
#include "cellgl/image/readers/ktx2_reader.h"
#include "cellgl/image/readers/ktx_reader.h"
#include "cellgl/image/readers/png_reader.h"
#include "cellgl/image/readers/tga_reader.h"
#include "cellgl/resource/file_lookup.h"
#include "cellgl/resource/first_lookup_hook.h"

namespace cellgl {

namespace {

constexpr size_t maxExtension = 128;

// Readers live until the process ends; the map is never destroyed, so they stay reachable and a
// reader found under the shared lock may be used after it is released.
struct Registry {
  std::shared_mutex lock;
  std::map<std::string, ImageReader*> readers;
};

Registry& registry() {
  // Initialization of a local static runs once even when threads race to it, and building on first
  // use lets static initializers elsewhere register readers.
  static auto* instance = new Registry;
  return *instance;
}

std::string lowercase(const char* text) {
  std::string result = text;
  // std::tolower is defined only for EOF and unsigned char values, so a char that may be negative
  // is cast first.
  for (char& c : result)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// A built-in reader whose key an application took first is not needed.
void registerBuiltIn(const char* extension, ImageReader* reader) {
  // A refused registration leaves the reader with this function, which is then its only owner.
  if (!registerImageReader(extension, reader))
    delete reader;
}

void registerBuiltIns() {
  registerBuiltIn("bmp", new BmpReader);
  registerBuiltIn("dds", new DdsReader);
  registerBuiltIn("exr", new ExrReader);
  registerBuiltIn("hdr", new HdrReader);
  // Two keys for one format get an instance each: registerBuiltIn deletes a refused reader, so a
  // shared one could be deleted while the other key still pointed to it.
  registerBuiltIn("jpg", new JpegReader);
  registerBuiltIn("jpeg", new JpegReader);
  registerBuiltIn("ktx", new KtxReader);
  registerBuiltIn("ktx2", new Ktx2Reader);
  registerBuiltIn("astc", new AstcReader);
  registerBuiltIn("pic", new HdrReader);
  registerBuiltIn("png", new PngReader);
  registerBuiltIn("tga", new TgaReader);
}

// The first openFile of the process registers the built-in readers, as loadTextureImage does.
const bool hookInstalled = (setFirstLookupHook(initImageReaders), true);

}  // namespace

// The key must be lowercase already. The pointer is borrowed from the registry, null for an
// unknown key, and the shared lock lets lookups run side by side.
ImageReader* findReader(const std::string& key) {
  Registry& r = registry();
  std::shared_lock<std::shared_mutex> hold(r.lock);
  auto found = r.readers.find(key);
  return found == r.readers.end() ? nullptr : found->second;
}

// Expects an extension without its dot and leaves file with the caller. readerFound, when given,
// tells an unknown extension from a failed decode, since both return null. The image comes back as
// the reader made it; the 8-bit step belongs to inBytes.
TextureImage* decodeWithReader(MemoryFile* file, const char* extension, const DecodeOptions* options,
                               bool* readerFound) {
  ImageReader* reader = findReader(lowercase(extension));
  if (readerFound != nullptr)
    *readerFound = reader != nullptr;
  if (reader == nullptr) {
    setError(Error::unsupported, "no image reader for the extension \"%s\"",
             escapeName(extension).c_str());
    return nullptr;
  }
  unsigned long before = errorSerial();
  // The casts go by the reader's type, not its key, so an unrelated reader that an application
  // registered as "dds" gets the plain load call. Without options all three stay null and every
  // reader takes that path.
  auto* dds = options != nullptr ? dynamic_cast<DdsReader*>(reader) : nullptr;
  // decodeImage takes a PNG as stored; its options then make 8-bit samples where asked.
  auto* png = options != nullptr ? dynamic_cast<PngReader*>(reader) : nullptr;
  auto* hdr = options != nullptr ? dynamic_cast<HdrReader*>(reader) : nullptr;
  TextureImage* image = dds != nullptr   ? dds->loadImage(file)
                        : png != nullptr ? png->loadKeepingDepth(file)
                        : hdr != nullptr ? hdr->load(file, options->origin)
                                         : reader->load(file);
  // An unchanged serial means the reader gave up silently; a reason it did record is more exact
  // and must not be overwritten.
  if (image == nullptr && errorSerial() == before)
    setError(Error::corrupt, "the \"%s\" reader could not decode it", escapeName(extension).c_str());
  return image;
}

namespace {

// image with 8-bit samples, as loadTextureImage's callers take them: a 16-bit, float or packed
// one is replaced by its 8-bit conversion (null, the reason set, without memory for it).
TextureImage* inBytes(TextureImage* image) {
  // Compressed images pass through untouched. Packing is tested apart from the sample type,
  // because u8 alone does not rule out a packed format.
  if (image == nullptr || image->isCompressed() ||
      (image->getSampleType() == SampleType::u8 && !pixel::isPacked(image->getFormat())))
    return image;
  // Owns the source until the conversion has read it, then frees it, also when the conversion
  // returns null.
  std::unique_ptr<TextureImage> deep(image);
  return toEightBits(*deep);
}

}  // namespace

// A returned file holds at least one byte and belongs to the caller.
MemoryFile* openImageFile(const char* fileName) {
  unsigned long before = errorSerial();
  MemoryFile* file = openFile(fileName);
  if (file != nullptr && file->getLength() >= 1)
    return file;
  // openFile's reason stands (notFound, notRegularFile, a source's own) when it recorded one.
  if (file != nullptr && file->isOk())
    setError(Error::corrupt, "empty file");
  else if (errorSerial() == before)
    setError(file == nullptr ? Error::notFound : Error::io,
             file == nullptr ? "not found on disk or in any source" : "cannot be read");
  prefixError(fileName);
  delete file;
  return nullptr;
}

// The caller's bytes must outlive the returned file.
MemoryFile* borrowMemoryFile(const void* data, int length) {
  // The readers read the caller's bytes in place: the memory file borrows them.
  MemoryFile* file = MemoryFile::borrow(data, length);
  if (file == nullptr)
    setError(Error::outOfMemory, "no memory for a memory file");
  return file;
}

bool registerImageReader(const char* extension, ImageReader* reader) {
  if (extension == nullptr || reader == nullptr)
    return setError(Error::invalidArgument, "registerImageReader: %s", reader == nullptr ? "no reader" : "no extension");
  if (std::strlen(extension) >= maxExtension)
    return setError(Error::invalidArgument, "registerImageReader: an extension of %zu characters", std::strlen(extension));
  Registry& r = registry();
  std::unique_lock<std::shared_mutex> hold(r.lock);
  // emplace never replaces an entry, and under the exclusive lock the test and the insertion are
  // one step, so of two threads registering "PNG" and "png" only one succeeds.
  if (!r.readers.emplace(lowercase(extension), reader).second)
    return setError(Error::invalidArgument, "registerImageReader: \"%s\" has a reader already",
                    escapeName(extension).c_str());
  return true;
}

void initImageReaders() {
  static std::once_flag builtIns;
  // Threads arriving during the first call wait for it to finish, so none looks up a reader in a
  // half-filled map.
  std::call_once(builtIns, registerBuiltIns);
}

TextureImage* loadTextureImage(const char* fileName) {
  initImageReaders();
  if (fileName == nullptr) {
    setError(Error::invalidArgument, "no file name given");
    return nullptr;
  }
  // The last dot decides: "wall.old.PNG" gives ".PNG", and the lookup later gets "PNG" and
  // lowercases it.
  const char* dot = std::strrchr(fileName, '.');
  if (dot == nullptr || std::strlen(dot) >= maxExtension) {
    setError(Error::unsupported, dot == nullptr ? "no extension to choose a reader by"
                                                : "an extension too long for any reader");
    prefixError(fileName);
    return nullptr;
  }
  MemoryFile* file = openImageFile(fileName);
  if (file == nullptr) {
    sendMessage(MessageKind::error, stderr, "Cannot load \"%s\"\n", escapeName(fileName).c_str());
    return nullptr;
  }
  bool readerFound = false;
  TextureImage* image = inBytes(decodeWithReader(file, dot + 1, nullptr, &readerFound));
  delete file;
  if (image == nullptr) {
    // A reader that refuses the file says why; the message names the file and that reason.
    std::string reason = lastErrorMessage();
    // The reason was copied beforehand because prefixError puts the file name into the stored
    // message, and the text sent below already names the file.
    prefixError(fileName);
    if (readerFound)
      sendMessage(MessageKind::error, stderr, "Cannot decode \"%s\": %s\n", escapeName(fileName).c_str(),
                  reason.c_str());
    else
      sendMessage(MessageKind::error, stderr, "No loader for %s !!!\n", escapeName(fileName).c_str());
  }
  return image;
}

TextureImage* loadTextureImage(const void* data, int length, const char* extension) {
  initImageReaders();
  // Drops one leading dot, so ".png" and "png" find the same reader and give the same name below.
  if (extension != nullptr && *extension == '.')
    ++extension;
  // Takes the place of a file name in error messages, for example "in-memory .png".
  std::string name = std::string("in-memory .") + (extension != nullptr ? extension : "");
  if (extension == nullptr || *extension == '\0' || std::strlen(extension) >= maxExtension) {
    setError(Error::unsupported, "no extension to choose a reader by");
    prefixError(name.c_str());
    return nullptr;
  }
  if (data == nullptr || length < 1) {
    setError(Error::invalidArgument, data == nullptr ? "no image data" : "a length below 1");
    prefixError(name.c_str());
    return nullptr;
  }
  // Frees the memory file on every return, never the caller's bytes. If borrowing failed, its
  // reason stays and only gains the name.
  std::unique_ptr<MemoryFile> file(borrowMemoryFile(data, length));
  TextureImage* image = file != nullptr ? inBytes(decodeWithReader(file.get(), extension)) : nullptr;
  if (image == nullptr)
    prefixError(name.c_str());
  return image;
}

}  // namespace cellgl
