// JPEG reader over libjpeg's 6b interface with libjpeg-turbo's extended colour spaces. The
// library reads the markers and scans and converts every file to RGB (grey copied to R, G and
// B), or to RGBA with opaque alpha (JCS_EXT_RGBA); this file supplies a data source over the
// memory file, an error manager that jumps back instead of exiting, and has the library write
// the scanlines straight into the image's rows, bottom-up.
//
// When the data runs out the source supplies an end-of-image marker, as libjpeg's own sources
// do: a file cut inside its header is refused, a file cut inside its scan data gives the rows
// the library could decode. Library warnings are not printed: messages are the caller's; a
// library error becomes the reason, with the library's own text.
//
// The image and the library's working memory share loadLimits().maxImageBytes: the image's
// bytes and, for a file of several scans, the coefficients of the whole image kept between them
// are counted before anything is allocated, and the library's memory manager gets what is left.
#include "cellgl/image/readers/jpeg_reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "cellgl/error_state.h"
#include "cellgl/image/readers/row_decoder.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {

// Images of more pixels than a file of this length can describe are refused: every 8 x 8 block
// of a Huffman-coded file takes at least one bit.
const int64_t pixelsAnyFileMayHold = int64_t(1) << 20;
const int64_t pixelsPerFileByte = 4096;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf recovery;
};

// The reason for a library error: what it cannot do is unsupported, memory is memory, the
// rest is a fault of the file.
Error reasonOf(int code) {
  switch (code) {
    case JERR_OUT_OF_MEMORY:
      return Error::outOfMemory;
    case JERR_NO_BACKING_STORE:
      return Error::overLimit;
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_ARITH_NOTIMPL:
    case JERR_CCIR601_NOTIMPL:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_NOTIMPL:
      return Error::unsupported;
    default:
      return Error::corrupt;
  }
}

void errorExit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  setError(reasonOf(cinfo->err->msg_code), "JPEG: %s", text);
  longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}

// Bytes of the coefficient buffer libjpeg keeps for a multi-scan file: one block of 64
// coefficients per 8 x 8 block of each component, rows and columns padded to whole MCUs.
int64_t coefficientBytes(const jpeg_decompress_struct& cinfo) {
  int64_t total = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    int64_t columns = (int64_t(c.width_in_blocks) + c.h_samp_factor - 1) / c.h_samp_factor * c.h_samp_factor;
    int64_t rows = (int64_t(c.height_in_blocks) + c.v_samp_factor - 1) / c.v_samp_factor * c.v_samp_factor;
    total += columns * rows * int64_t(sizeof(JBLOCK));
  }
  return total;
}

void outputMessage(j_common_ptr) {}

// Every scan of a progressive file passes over the whole image, and a scan header takes a few
// bytes: more scans than any encoder writes would make a small file cost without end.
const int maxScans = 100;

void countScans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > maxScans) {
    setError(Error::corrupt, "JPEG: more than %d scans", maxScans);
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
  }
}

// The library returned no row although rows were left: it has no more input to give.
[[noreturn]] void stopped(j_decompress_ptr cinfo) {
  setError(Error::corrupt, "JPEG: decoding stopped at row %u of %u", cinfo->output_scanline, cinfo->output_height);
  longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}

const JOCTET endOfImage[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr) {}

// The whole file was in the buffer: anything more the library asks for is an end-of-image marker.
boolean fillInputBuffer(j_decompress_ptr cinfo) {
  cinfo->src->next_input_byte = endOfImage;
  cinfo->src->bytes_in_buffer = sizeof endOfImage;
  return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0)
    return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(count) >= src->bytes_in_buffer) {
    fillInputBuffer(cinfo);
    return;
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr) {}

[[noreturn]] void fail(j_decompress_ptr cinfo) {
  longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}

// The library reads the whole file in place from its buffer.
void attachSource(jpeg_decompress_struct& cinfo, jpeg_source_mgr& source, const MemoryFile& file) {
  source.init_source = initSource;
  source.fill_input_buffer = fillInputBuffer;
  source.skip_input_data = skipInputData;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = termSource;
  source.next_input_byte = file.getPtr(0);
  source.bytes_in_buffer = file.getLength() > 0 ? static_cast<size_t>(file.getLength()) : 0;
  cinfo.src = &source;
  if (source.next_input_byte == nullptr)
    fillInputBuffer(&cinfo);
}

// Refuses colour the reader does not decode and asks the library for RGB, or RGBA with opaque
// alpha, whatever the file stores: libjpeg-turbo copies grey to R, G and B itself.
void chooseOutput(jpeg_decompress_struct& cinfo, int components) {
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    setError(Error::unsupported, "JPEG: CMYK colour");
    fail(&cinfo);
  }
  if (cinfo.num_components != 1 && cinfo.num_components != 3) {
    setError(Error::unsupported, "JPEG: %d colour components", cinfo.num_components);
    fail(&cinfo);
  }
  cinfo.out_color_space = components == 4 ? JCS_EXT_RGBA : JCS_RGB;
  jpeg_calc_output_dimensions(&cinfo);
}

// Refuses sizes the file cannot describe or the limits do not allow, and gives the library's
// memory manager what the limit leaves beside the image: for a file of several scans
// (progressive, or sequential with its components in separate scans), the coefficients.
void limitMemory(jpeg_decompress_struct& cinfo, const MemoryFile& file, int components) {
  int64_t coefficients = jpeg_has_multiple_scans(&cinfo) ? coefficientBytes(cinfo) : 0;
  if (!imageFits("JPEG", cinfo.output_width, cinfo.output_height, components))
    fail(&cinfo);
  int64_t pixels = int64_t(cinfo.output_width) * cinfo.output_height;
  if (pixels > pixelsAnyFileMayHold && pixels > int64_t(file.getLength()) * pixelsPerFileByte) {
    setError(Error::corrupt, "JPEG: %u x %u pixels from a file of %d bytes", cinfo.output_width,
             cinfo.output_height, file.getLength());
    fail(&cinfo);
  }
  int64_t left = loadLimits().maxImageBytes - pixels * components;
  if (coefficients > left) {
    setError(Error::overLimit, "JPEG: image of %u x %u pixels in several scans needs %lld bytes of coefficients "
             "beside the image, above the limit of %lld",
             cinfo.output_width, cinfo.output_height, static_cast<long long>(coefficients),
             static_cast<long long>(loadLimits().maxImageBytes));
    fail(&cinfo);
  }
  cinfo.mem->max_memory_to_use = static_cast<long>(left);
}

// Decodes the scanlines straight into their rows, the first (top) scanline into the last row,
// several at a time.
void readScanlines(jpeg_decompress_struct& cinfo, TextureImage& image) {
  unsigned char* const data = image.getData();
  const size_t rowBytes = size_t(image.getWidth()) * size_t(image.getNumComponents());
  const JDIMENSION height = cinfo.output_height;
  JSAMPROW rows[16];
  while (cinfo.output_scanline < height) {
    JDIMENSION first = cinfo.output_scanline;
    JDIMENSION count = std::min<JDIMENSION>(16, height - first);
    for (JDIMENSION i = 0; i < count; i++)
      rows[i] = data + rowBytes * (height - 1 - (first + i));
    if (jpeg_read_scanlines(&cinfo, rows, count) == 0)
      stopped(&cinfo);
  }
}

}  // namespace

namespace {

// outComponents is taken by reference, from memory: a value held in a register is not known to
// survive the library's jump back.
TextureImage* decode(MemoryFile* file, const int& outComponents) {
  jpeg_decompress_struct cinfo;
  ErrorManager error;
  jpeg_source_mgr source;
  // It outlives a jump back from the library, so it must not live in a register.
  TextureImage* volatile image = nullptr;

  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = errorExit;
  error.pub.output_message = outputMessage;
  if (setjmp(error.recovery)) {
    jpeg_destroy_decompress(&cinfo);
    delete image;
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_progress_mgr progress = {};
  progress.progress_monitor = countScans;
  cinfo.progress = &progress;
  attachSource(cinfo, source, *file);

  jpeg_read_header(&cinfo, TRUE);
  chooseOutput(cinfo, outComponents);
  limitMemory(cinfo, *file, outComponents);
  jpeg_start_decompress(&cinfo);
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  if (cinfo.output_components != outComponents) {
    setError(Error::unsupported, "JPEG: output of %d components", cinfo.output_components);
    fail(&cinfo);
  }
  image = new (std::nothrow) TextureImage(width, height, outComponents);
  if (image == nullptr || image->getData() == nullptr) {
    setError(Error::outOfMemory, "JPEG: no memory for an image of %d x %d pixels", width, height);
    fail(&cinfo);
  }
  readScanlines(cinfo, *image);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

}  // namespace

TextureImage* decodeJpeg(MemoryFile* file, int components) {
  if (components != 0 && components != 3 && components != 4) {
    setError(Error::unsupported, "JPEG: output of %d components", components);
    return nullptr;
  }
  const int outComponents = components == 0 ? 3 : components;
  return decode(file, outComponents);
}

TextureImage* JpegReader::load(MemoryFile* file) {
  return decodeJpeg(file, 0);
}

}  // namespace cellgl
