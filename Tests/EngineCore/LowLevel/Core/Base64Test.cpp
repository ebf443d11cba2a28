/*
 * Checks the engine's Base64 encoder in two ways. The first test uses fixed input and output pairs
 * that cover every padding case, plus zero length and null data. The second compares the encoder
 * against the coreutils base64 tool on random inputs. Encode wraps Base64Encode so that results
 * compare as std::string. The second test writes each input to its own temporary file, runs one
 * shell command that prints each encoding on its own line, and then walks that output line by line
 * in input order.
 */
#include "LowLevel/Core/Base64.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Mirovia::EngineCore;

namespace {

std::string Encode(const std::string& data) {
  // The length is narrowed to 32 bits; every input here is far below that.
  const String s = Base64Encode(static_cast<uint32_t>(data.size()), data.data());
  return s.GetBuffer();
}

TEST(Base64Test, RFC4648Vectors) {
  struct Case {
    const char* data;
    const char* encoded;
  };
  const Case cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
                        {"ab", "YWI="},       {"a", "YQ=="}};
  for (const Case& c : cases) EXPECT_EQ(c.encoded, Encode(c.data)) << c.data;
  // A zero length gives an empty string even with readable data, and a null pointer with a nonzero
  // length also gives an empty string.
  EXPECT_EQ(0u, Base64Encode(0, "abc").GetLength());
  EXPECT_EQ(0u, Base64Encode(3, nullptr).GetLength());
}

TEST(Base64Test, AgreesWithCoreutils) {
  // Lengths around every padding case, all byte values, and one long block.
  std::mt19937 random(5);
  std::vector<std::string> inputs;
  for (size_t length = 1; length <= 40; ++length) {
    std::string data;
    for (size_t i = 0; i < length; ++i) data += static_cast<char>(random());
    inputs.push_back(data);
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  inputs.push_back(all);
  std::string big;
  for (int i = 0; i < 100001; ++i) big += static_cast<char>(random());
  inputs.push_back(big);

  std::string command;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string path =
        std::string(MIROVIA_TEST_TMP) + "/base64-input-" + std::to_string(getpid()) + "-" + std::to_string(i);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fwrite(inputs[i].data(), 1, inputs[i].size(), file);
    std::fclose(file);
    // -w0 turns off line wrapping, so each encoding is exactly one line. echo adds the newline
    // that the parse loop below splits on, and rm removes the file once it has been read.
    command += "base64 -w0 '" + path + "'; echo; rm -f '" + path + "'; ";
  }
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  pclose(pipe);

  size_t line = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const size_t end = output.find('\n', line);
    ASSERT_NE(std::string::npos, end) << "coreutils output ended early";
    EXPECT_EQ(output.substr(line, end - line), Encode(inputs[i])) << "input " << i;
    line = end + 1;
  }
}

}  // namespace
