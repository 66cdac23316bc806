/*
 * Builds GIF, JPEG and PNG files in memory whose declared size or decoded length can be far larger
 * than their bytes. Small GIFs are written byte by byte, while larger ones come from one giflib
 * frame that is copied. JPEGs are encoded by a library, and for some of them the frame header is
 * then patched to declare another size. RGBA PNGs are put together here from one deflate stream,
 * so that the stream can run on after the last row.
 */
#include "tests/support/os/Pictures.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "os/gfx/Color.h"
#include "os/gfx/Image.h"

namespace px::test {

namespace {

// Low byte first, as GIF stores its numbers: 1000 (0x03E8) becomes E8 03. Only the low 16 bits are
// kept, so 65536 would be written as 0.
void put16le(os::Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void pngWrite(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<os::Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}
// Does nothing, as pngWrite has already stored the bytes. It is still passed on, because libpng
// would otherwise use its own flush, which takes the io pointer for a FILE.
void pngFlush(png_structp) {}

}  // namespace

os::Bytes gifOfScreen(int w, int h, int frames) {
  os::Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  put16le(b, w);
  put16le(b, h);
  b.insert(b.end(), {0x80, 0, 0});  // a global colour table of two entries
  b.insert(b.end(), {255, 0, 0, 0, 0, 0});
  for (int f = 0; f < frames; ++f) {
    b.push_back(0x2C);
    for (int v : {0, 0, 1, 1}) put16le(b, v);
    b.push_back(0);
    b.insert(b.end(), {0x02, 0x02, 0x44, 0x01, 0x00});  // one pixel, LZW
  }
  b.push_back(0x3B);
  return b;
}

os::Bytes gifOfScreenAlone(int w, int h) {
  os::Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  put16le(b, w);
  put16le(b, h);
  b.insert(b.end(), {0, 0, 0});  // no colour table, background, aspect
  b.push_back(0x3B);
  return b;
}

os::Bytes gifOfFrames(int w, int h, int frames, int disposal, bool trailer) {
  os::Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  put16le(b, w);
  put16le(b, h);
  b.insert(b.end(), {0x80, 0, 0});  // a global colour table of two entries
  b.insert(b.end(), {255, 0, 0, 0, 0, 0});
  for (int f = 0; f < frames; ++f) {
    // The disposal method sits in bits 2 to 4 of the flags byte, so 2 gives 0x08. A frame takes 23
    // bytes with this block, hence 19 + 2 * 23 + 1 = 66 for two frames and a trailer.
    b.insert(b.end(), {0x21, 0xF9, 0x04, static_cast<std::uint8_t>((disposal & 7) << 2), 0, 0, 0, 0});
    b.push_back(0x2C);
    for (int v : {0, 0, 1, 1}) put16le(b, v);
    b.push_back(0);
    b.insert(b.end(), {0x02, 0x02, 0x44, 0x01, 0x00});  // one pixel, LZW
  }
  if (trailer) b.push_back(0x3B);
  return b;
}

namespace {

int gifWrite(GifFileType* gif, const GifByteType* data, int len) {
  auto* out = static_cast<os::Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + len);
  return len;
}

}  // namespace

// Encodes a single frame and repeats its bytes, so the LZW work is done once whatever the number
// of frames.
os::Bytes gifOfLargeFrames(int w, int h, int frames, int fw, int fh) {
  os::Bytes one;
  int err = 0;
  GifFileType* gif = EGifOpen(&one, gifWrite, &err);
  GifColorType colours[2] = {{200, 30, 30}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifPutScreenDesc(gif, w, h, 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, fw, fh, false, nullptr);
  std::vector<GifPixelType> line(std::size_t(fw), 0);
  for (int y = 0; y < fh; ++y) EGifPutLine(gif, line.data(), fw);
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  const std::size_t frameAt = 13 + 3 * 2;  // the header, the screen and its two colours
  os::Bytes out(one.begin(), one.begin() + std::ptrdiff_t(frameAt));
  // Copies from the image descriptor up to, but without, the trailer that EGifCloseFile wrote as
  // the last byte. The one trailer of the whole file follows the loop.
  for (int f = 0; f < frames; ++f) out.insert(out.end(), one.begin() + std::ptrdiff_t(frameAt), one.end() - 1);
  out.push_back(0x3B);
  return out;
}


namespace {

// The frame header of a JPEG rewritten to declare w x h.
void declare(os::Bytes& b, int w, int h) {
  // Starts after the two bytes of the start marker and steps from segment to segment, so that
  // bytes inside a table are not taken for a marker.
  for (std::size_t pos = 2; pos + 9 < b.size() && b[pos] == 0xFF;) {
    const std::uint8_t marker = b[pos + 1];
    // The frame headers lie in C0 to CF, but C4, C8 and CC in that range are not frame headers.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      b[pos + 5] = static_cast<std::uint8_t>(h >> 8);
      b[pos + 6] = static_cast<std::uint8_t>(h & 0xFF);
      b[pos + 7] = static_cast<std::uint8_t>(w >> 8);
      b[pos + 8] = static_cast<std::uint8_t>(w & 0xFF);
      return;
    }
    // The stored length counts its own two bytes but not the marker's: a length of 16 at position
    // 2 leads to position 20.
    pos += 2 + ((std::size_t(b[pos + 2]) << 8) | b[pos + 3]);
  }
}

// A w x h JPEG encoded as made, with the scans given (none: as `made` says).
os::Bytes encodeJpeg(int w, int h, const JpegMade& made, const std::vector<jpeg_scan_info>& scans) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // libjpeg's standard handler exits the process on a fatal error, so settings it refuses end the
  // test run.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // Starting from null lets libjpeg allocate and grow the buffer. The pointer and size are final
  // only after jpeg_finish_compress, and the buffer is then freed here.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = made.components;
  cinfo.in_color_space = made.components == 1 ? JCS_GRAYSCALE : made.components == 4 ? JCS_CMYK : JCS_RGB;
  // Needs in_color_space already set, and fills in the sampling, coding and scan fields, so the
  // changes to those must come after it.
  jpeg_set_defaults(&cinfo);
  for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  cinfo.comp_info[0].h_samp_factor = made.h;
  cinfo.comp_info[0].v_samp_factor = made.v;
  cinfo.arith_code = made.arithmetic ? TRUE : FALSE;
  // Lives outside the branch because cinfo keeps a pointer into it until compression ends.
  std::vector<jpeg_scan_info> each;
  if (!scans.empty()) {
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  } else if (made.scans == JpegMade::Progressive) {
    jpeg_simple_progression(&cinfo);
  } else if (made.scans == JpegMade::ComponentByComponent) {
    for (int c = 0; c < made.components; ++c) {
      jpeg_scan_info s{};
      s.comps_in_scan = 1;
      s.component_index[0] = c;
      s.Se = 63;
      each.push_back(s);
    }
    cinfo.scan_info = each.data();
    cinfo.num_scans = static_cast<int>(each.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(std::size_t(w) * made.components, 128);
  // A fixed seed makes the noise, and so the file, the same on every run.
  unsigned seed = 11;
  while (cinfo.next_scanline < cinfo.image_height) {
    const unsigned y = cinfo.next_scanline;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (made.content == JpegMade::Noise) row[i] = JSAMPLE((seed = seed * 1103515245u + 12345u) >> 24);
      // At x 100, y 50, component 1 this is (100 + 100 + 40) / 16 = 15. Values past 255 wrap round
      // to 0.
      if (made.content == JpegMade::Smooth) row[i] = JSAMPLE((i / made.components + 2 * y + 40 * (i % made.components)) / 16);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  os::Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace

os::Bytes jpegOf(int w, int h, const JpegMade& made) { return encodeJpeg(w, h, made, {}); }

os::Bytes jpegOfScans(int w, int h, int scans) {
  // The DC coefficients in up to eleven scans (a first and its refinements), the rest
  // in the 63 AC bands, each a first scan and its refinements; fewer scans than
  // bands take the AC coefficients in wider bands.
  std::vector<jpeg_scan_info> script;
  // Sends one band in `count` steps of precision: for 3, (Ah, Al) runs (0, 2), (2, 1), (1, 0), so
  // a refinement starts at the bit where the scan before it stopped.
  auto add = [&](int ss, int se, int count) {
    for (int i = 0; i < count; ++i) {
      jpeg_scan_info s{};
      s.comps_in_scan = 1;
      s.component_index[0] = 0;
      s.Ss = ss, s.Se = se;
      s.Ah = i == 0 ? 0 : count - i;
      s.Al = count - 1 - i;
      script.push_back(s);
    }
  };
  // At least 2, since a progressive scan cannot hold both DC and AC coefficients.
  scans = std::clamp(scans, 2, 11 + 63 * 11);
  if (scans < 64) {
    add(0, 0, 1);
    const int bands = scans - 1;
    // The bands meet without gap or overlap: 4 scans leave 3 bands, 1-21, 22-42 and 43-63.
    for (int b = 0; b < bands; ++b) add(1 + 63 * b / bands, 63 * (b + 1) / bands, 1);
  } else {
    const int dc = std::min(11, scans - 63), ac = scans - dc;
    add(0, 0, dc);
    // The first bands take the remainder: 100 scans give 11 for DC and 89 for AC, so bands 1 to 26
    // get two scans and the other 37 get one.
    for (int band = 1; band <= 63; ++band) add(band, band, ac / 63 + (band <= ac % 63 ? 1 : 0));
  }
  os::Bytes b = encodeJpeg(16, 16, {1, 1, 1, JpegMade::Progressive, true, JpegMade::Flat}, script);
  declare(b, w, h);
  return b;
}

os::Bytes progressiveJpegDeclaring(int w, int h) {
  os::Bytes b = encodeJpeg(8, 8, {3, 1, 1, JpegMade::Progressive, false, JpegMade::Flat}, {});
  declare(b, w, h);
  return b;
}

os::Bytes jpegDeclaring(int w, int h) {
  os::Bytes b = os::gfx::Image::filled(os::gfx::Color::red(), {8, 8})->jpegData(0.9);
  for (std::size_t i = 0; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
      b[i + 5] = static_cast<std::uint8_t>(h >> 8);
      b[i + 6] = static_cast<std::uint8_t>(h & 0xFF);
      b[i + 7] = static_cast<std::uint8_t>(w >> 8);
      b[i + 8] = static_cast<std::uint8_t>(w & 0xFF);
      break;
    }
  }
  return b;
}

os::Bytes pngOfBlack(int w, int h) {
  os::Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(w), 0);
  for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// A PNG of w x h RGBA pixels of `bitsPerSample` bits, every sample byte `fill`, in one
// zlib stream that goes on with `zerosAfter` zero bytes after the rows.
os::Bytes rgbaPng(int w, int h, int bitsPerSample, std::uint8_t fill, std::uint64_t zerosAfter) {
  // The stream: the rows (each a filter byte of 0 and its pixels), then the zeros.
  os::Bytes stream;
  z_stream z{};
  // 15 window bits ask for the zlib wrapper, which PNG image data must have.
  deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE);
  std::vector<std::uint8_t> out(1 << 20);
  auto feed = [&](const std::uint8_t* data, std::size_t n, int flush) {
    z.next_in = const_cast<std::uint8_t*>(data);
    z.avail_in = static_cast<uInt>(n);
    // Goes on while input is left or the output buffer came back full, as deflate may then hold
    // more. The state in z carries over between calls, which makes all the input one stream.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_in > 0 || z.avail_out == 0);
  };
  std::vector<std::uint8_t> row(1 + std::size_t(w) * 4 * (bitsPerSample / 8), fill);
  // The fill also covered the filter byte, which must be 0 for the row to be read unfiltered.
  row[0] = 0;
  for (int y = 0; y < h; ++y) feed(row.data(), row.size(), Z_NO_FLUSH);
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  // Fed in pieces of at most 1 MiB, because avail_in is too narrow for a count of 4 GiB.
  for (std::uint64_t left = zerosAfter; left > 0;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    feed(zeros.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  // Must follow the last input: it writes out what deflate still holds and the closing checksum.
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);

  os::Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put32 = [&](std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  auto chunk = [&](const char* type, const std::uint8_t* data, std::size_t n) {
    put32(static_cast<std::uint32_t>(n));
    // Marks the place after the length, since a chunk's CRC covers its type and data only.
    std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data, data + n);
    put32(static_cast<std::uint32_t>(crc32(0L, png.data() + start, static_cast<uInt>(n + 4))));
  };
  std::uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(std::uint32_t(w) >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(std::uint32_t(h) >> (24 - 8 * i));
  }
  header[8] = static_cast<std::uint8_t>(bitsPerSample);
  header[9] = 6;  // RGBA
  chunk("IHDR", header, sizeof header);
  constexpr std::size_t kChunk = 1 << 16;
  // Readers join the IDAT chunks into one stream, so the cuts may fall anywhere: 150000 bytes
  // become 65536, 65536 and 18928.
  for (std::size_t at = 0; at < stream.size(); at += kChunk)
    chunk("IDAT", stream.data() + at, std::min(kChunk, stream.size() - at));
  chunk("IEND", nullptr, 0);
  return png;
}

}  // namespace

os::Bytes pngRunningPastItsRows(int w, int h, std::uint64_t zerosAfter) { return rgbaPng(w, h, 8, 0x80, zerosAfter); }

os::Bytes pngOfClearRows(int w, int h, int bitsPerSample) { return rgbaPng(w, h, bitsPerSample, 0, 0); }

}  // namespace px::test
