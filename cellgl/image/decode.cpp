#include "cellgl/image/decode.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cellgl/error_state.h"
#include "cellgl/image/file_probe.h"
#include "cellgl/image/image_conversions.h"
#include "cellgl/image/image_readers.h"
#include "cellgl/image/reader_registry.h"
#include "cellgl/image/readers/jpeg_reader.h"
#include "cellgl/resource/file_lookup.h"

namespace cellgl {

namespace {

// The lowercase extension of the last part of name, or "" when it has none.
std::string extensionOf(const char* name) {
  const char* dot = std::strrchr(name, '.');
  const char* slash = std::strrchr(name, '/');
  const char* backslash = std::strrchr(name, '\\');
  if (dot == nullptr || (slash != nullptr && slash > dot) || (backslash != nullptr && backslash > dot))
    return "";
  std::string extension = dot + 1;
  for (char& c : extension)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The registry key to decode file with: the extension's where it settles the format, else the
// content's, else TGA's.
std::string readerKey(const MemoryFile& file, const std::string& extension) {
  const char* content = formatBySignature(file.getPtr(0), size_t(file.getLength()));
  if (!extension.empty() && findReader(extension) != nullptr) {
    const char* named = signatureFormatOf(extension.c_str());
    if (content == nullptr || named == nullptr || std::strcmp(named, content) == 0)
      return extension;
  }
  return content != nullptr ? content : "tga";
}

// What the file stores that its reader's image does not say.
FileFacts factsOf(const MemoryFile& file, const std::string& key) {
  const unsigned char* bytes = file.getPtr(0);
  size_t size = size_t(file.getLength());
  if (key == "png")
    return probePng(bytes, size);
  if (key == "jpg" || key == "jpeg")
    return probeJpeg(bytes, size);
  if (key == "tga")
    return probeTga(bytes, size);
  return FileFacts();
}

// Puts replacement in place of image when it was made; false, the reason set, when not.
bool replace(std::unique_ptr<TextureImage>& image, TextureImage* replacement) {
  if (replacement == nullptr)
    return false;
  image.reset(replacement);
  return true;
}

// The reader's image made into what options ask for; false with the reason set.
bool applyOptions(std::unique_ptr<TextureImage>& image, const FileFacts& facts, const DecodeOptions& options) {
  TextureImage& read = *image;
  if (options.components < 0 || options.components > 4)
    return setError(Error::invalidArgument, "no image of %d components", options.components);
  if (facts.srgb)
    read.setSrgb(true);
  if (read.isCompressed()) {
    if (options.components != 0 && options.components != read.getNumComponents())
      return setError(Error::unsupported, "a compressed image of %d components cannot become %d",
                      read.getNumComponents(), options.components);
    if (options.premultiplyAlpha)
      return setError(Error::unsupported, "a compressed image cannot be premultiplied");
  } else {
    // A grey file's reader gives one component as alpha (the PNG reader drops the alpha of grey
    // with alpha), or grey expanded to colour.
    int stored = read.getNumComponents();
    if ((facts.components == 1 || facts.components == 2) && stored == 1)
      read.setFormat(pixel::luminance);
    else if ((facts.components == 1 || facts.components == 2) && stored >= 3)
      stored = facts.components;
    if (!options.keepDepth && read.getSampleType() != SampleType::u8 && !replace(image, toEightBits(*image)))
      return false;
    int wanted = options.components != 0 ? options.components : stored;
    if (wanted != image->getNumComponents() && !replace(image, convertComponents(*image, wanted)))
      return false;
    if (options.premultiplyAlpha && !premultiplyAlpha(*image))
      return false;
  }
  if (image->getOrigin() != options.origin && canFlip(*image))
    flipImage(*image);
  return true;
}

// The reader's image: the built-in JPEG reader has libjpeg-turbo give 3 or 4 components straight
// away when those are asked for, rather than converting afterwards.
TextureImage* readImage(MemoryFile& file, const std::string& key, const DecodeOptions& options) {
  if ((options.components == 3 || options.components == 4) && (key == "jpg" || key == "jpeg") &&
      dynamic_cast<JpegReader*>(findReader(key)) != nullptr) {
    unsigned long before = errorSerial();
    TextureImage* image = decodeJpeg(&file, options.components);
    if (image == nullptr && errorSerial() == before)
      setError(Error::corrupt, "the JPEG reader could not decode it");
    return image;
  }
  return decodeWithReader(&file, key.c_str(), &options);
}

TextureImage* decodeFile(MemoryFile& file, const std::string& extension, const DecodeOptions& options,
                         const char* name) {
  std::string key = readerKey(file, extension);
  FileFacts facts = factsOf(file, key);
  std::unique_ptr<TextureImage> image(readImage(file, key, options));
  if (image == nullptr || !applyOptions(image, facts, options)) {
    prefixError(name);
    return nullptr;
  }
  return image.release();
}

}  // namespace

TextureImage* decodeImage(const char* fileName, const DecodeOptions& options) {
  initImageReaders();
  if (fileName == nullptr) {
    setError(Error::invalidArgument, "no file name given");
    return nullptr;
  }
  std::unique_ptr<MemoryFile> file(openImageFile(fileName));
  if (file == nullptr)
    return nullptr;
  return decodeFile(*file, extensionOf(fileName), options, fileName);
}

TextureImage* decodeImage(const void* data, int length, const DecodeOptions& options) {
  initImageReaders();
  static const char name[] = "in-memory image";
  if (data == nullptr || length < 1) {
    setError(Error::invalidArgument, data == nullptr ? "no image data" : "a length below 1");
    prefixError(name);
    return nullptr;
  }
  std::unique_ptr<MemoryFile> file(borrowMemoryFile(data, length));
  if (file == nullptr) {
    prefixError(name);
    return nullptr;
  }
  return decodeFile(*file, "", options, name);
}

}  // namespace cellgl
