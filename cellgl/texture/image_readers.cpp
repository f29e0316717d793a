/*
 * Maps lowercase file extensions to image readers in one process-wide registry and decodes image
 * files through it. Loading makes sure the built-in readers are present, takes the key from the
 * text after the last dot, then opens the file and hands it to the reader found. Registering and
 * looking up both lowercase the key, so PHOTO.JPG reaches the reader stored under jpg.
 */
#include "cellgl/texture/image_readers.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "cellgl/resource/file_lookup.h"
#include "cellgl/texture/readers/bmp_reader.h"
#include "cellgl/texture/readers/dds_reader.h"
#include "cellgl/texture/readers/jpeg_reader.h"
#include "cellgl/texture/readers/png_reader.h"
#include "cellgl/texture/readers/tga_reader.h"

namespace cellgl {

namespace {

constexpr size_t kMaxExtension = 128;

// Readers live until the process ends; the map is never destroyed, so they stay reachable.
std::map<std::string, ImageReader*>& readers() {
  static auto* registry = new std::map<std::string, ImageReader*>;
  return *registry;
}

bool builtInsRegistered = false;

std::string lowercase(const char* text) {
  std::string result = text;
  for (char& c : result)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// A built-in reader whose key an application took first is not needed.
void registerBuiltIn(const char* extension, ImageReader* reader) {
  if (!registerImageReader(extension, reader))
    delete reader;
}

}  // namespace

bool registerImageReader(const char* extension, ImageReader* reader) {
  if (extension == nullptr || reader == nullptr || std::strlen(extension) >= kMaxExtension)
    return false;
  // emplace never replaces an entry: the first reader under a key stays and a later one gets
  // false, which is how registerBuiltIn knows to delete its own.
  return readers().emplace(lowercase(extension), reader).second;
}

void initImageReaders() {
  if (builtInsRegistered)
    return;
  builtInsRegistered = true;
  registerBuiltIn("bmp", new BmpReader);
  registerBuiltIn("dds", new DdsReader);
  registerBuiltIn("jpg", new JpegReader);
  registerBuiltIn("jpeg", new JpegReader);
  registerBuiltIn("png", new PngReader);
  registerBuiltIn("tga", new TgaReader);
}

TextureImage* loadTextureImage(const char* fileName) {
  initImageReaders();
  if (fileName == nullptr)
    return nullptr;
  const char* dot = std::strrchr(fileName, '.');
  if (dot == nullptr || std::strlen(dot) >= kMaxExtension)
    return nullptr;
  MemoryFile* file = openFile(fileName);
  if (file == nullptr || file->getLength() < 1) {
    std::fprintf(stderr, "Cannot load \"%s\"\n", fileName);
    // This branch is also taken with a null file, for which delete does nothing.
    delete file;
    return nullptr;
  }
  TextureImage* image = nullptr;
  auto found = readers().find(lowercase(dot + 1));
  if (found != readers().end())
    image = found->second->load(file);
  if (image == nullptr)
    std::fprintf(stderr, "No loader for %s !!!\n", fileName);
  // The file is deleted whether or not a reader was found or succeeded.
  delete file;
  return image;
}

}  // namespace cellgl
