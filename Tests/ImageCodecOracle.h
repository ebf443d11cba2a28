#pragma once

// Fixtures and independent decodes for the image codec tests: images are
// written as PAM files, turned into DDS / TGA by ImageMagick and read back by
// Pillow, all at test time. Paths are unique per process (ctest runs cases in
// parallel).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace MiroviaImageOracle {

// Debian's tools: /usr/local/bin/convert is a wrapper, the python on PATH
// lacks Pillow.
constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kPython = "/usr/bin/python3";

using Bytes = std::vector<uint8_t>;

inline std::string TempPath(const std::string& stem, const std::string& extension) {
  static int counter = 0;
  std::ostringstream path;
  path << MIROVIA_TEST_TMP << "/" << stem << "_" << getpid() << "_" << counter++ << "." << extension;
  return path.str();
}

inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command; true when it exits with 0.
inline bool Run(const std::string& command) {
  const int status = std::system((command + " 2>/dev/null").c_str());
  return status == 0;
}

// Deterministic noise, optionally made of flat 4x4 tiles (friendlier to
// block compressors) when tile is set.
inline Bytes MakeImage(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed, bool tiles = false) {
  Bytes pixels(size_t{width} * height * channels);
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint8_t>(state >> 56);
  };
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < channels; ++c) {
        uint8_t value = next();
        if (tiles) value = static_cast<uint8_t>((((x / 4) * 37 + (y / 4) * 91 + c * 53 + seed) * 29) & 0xFF);
        pixels[(size_t{y} * width + x) * channels + c] = value;
      }
    }
  }
  return pixels;
}

// A PAM file (top row first) that ImageMagick reads.
inline bool WritePAM(const std::string& path, uint32_t width, uint32_t height, uint32_t channels, const Bytes& pixels) {
  std::ostringstream header;
  header << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH " << channels << "\nMAXVAL 255\nTUPLTYPE "
         << (channels == 4 ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
  const std::string text = header.str();
  Bytes file(text.begin(), text.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return WriteBytes(path, file);
}

// Makes `extension` from the pixels with ImageMagick and the given options;
// the file's bytes, empty on failure.
inline Bytes ConvertImage(uint32_t width, uint32_t height, uint32_t channels, const Bytes& pixels,
                          const std::string& options, const std::string& extension) {
  const std::string source = TempPath("oracle_source", "pam");
  const std::string target = TempPath("oracle_target", extension);
  Bytes result;
  if (WritePAM(source, width, height, channels, pixels) &&
      Run(std::string(kConvert) + " '" + source + "' " + options + " '" + target + "'")) {
    result = ReadBytes(target);
  }
  std::remove(source.c_str());
  std::remove(target.c_str());
  return result;
}

// Pillow's decode of an image file as `mode` ("RGB" / "RGBA"), top row first.
inline bool PillowDecode(const std::string& path, const std::string& mode, uint32_t& width, uint32_t& height,
                         Bytes& pixels) {
  const std::string raw = TempPath("oracle_pillow", "raw");
  const std::string command = std::string(kPython) +
                              " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                              "im = im.convert(sys.argv[2]); open(sys.argv[3], 'wb').write(im.tobytes()); "
                              "print(im.size[0], im.size[1])\" '" +
                              path + "' " + mode + " '" + raw + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  unsigned w = 0, h = 0;
  const int fields = fscanf(pipe, "%u %u", &w, &h);
  const int status = pclose(pipe);
  pixels = ReadBytes(raw);
  std::remove(raw.c_str());
  width = w;
  height = h;
  return fields == 2 && status == 0;
}

inline bool PillowDecodeBytes(const Bytes& file, const std::string& extension, const std::string& mode,
                              uint32_t& width, uint32_t& height, Bytes& pixels) {
  const std::string path = TempPath("oracle_file", extension);
  const bool ok = WriteBytes(path, file) && PillowDecode(path, mode, width, height, pixels);
  std::remove(path.c_str());
  return ok;
}

// Reverses the row order (top-first <-> bottom-first).
inline Bytes FlipRows(const Bytes& pixels, uint32_t width, uint32_t height, uint32_t channels) {
  Bytes out(pixels.size());
  const size_t stride = size_t{width} * channels;
  for (uint32_t y = 0; y < height; ++y) {
    std::copy(pixels.begin() + y * stride, pixels.begin() + (y + 1) * stride, out.begin() + (height - 1 - y) * stride);
  }
  return out;
}

// Largest per-byte difference between two images of one size; 256 when the
// sizes differ.
inline int MaxDifference(const Bytes& a, const Bytes& b, uint32_t channels = 1, uint32_t onlyChannelsBelow = 4) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % channels >= onlyChannelsBelow) continue;
    const int d = std::abs(int{a[i]} - int{b[i]});
    if (d > worst) worst = d;
  }
  return worst;
}

}  // namespace MiroviaImageOracle
