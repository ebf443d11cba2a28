/*
 * Tests the plugin certificate checks against a small certificate authority that a bash script
 * builds once per test process with the openssl command line tool. SetUpTestSuite writes the
 * script and runs it into a per-process temp directory. SetUp adds the generated root as a trust
 * anchor and routes log warnings into gWarnings; TearDown undoes both, so each case starts with
 * the root as its one added anchor. The cases read the generated PEM, signature and data files
 * through Pem and File. They compare the results of certificate verification, certificate loading,
 * SHA-1 signature checks and the anchor registry with known outcomes, and count the warnings each
 * call logs.
 */
#include "HighLevel/AI/PluginCertificates.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"

namespace Engine = Mirovia::EngineCore;
namespace fs = std::filesystem;

namespace {

// Holds every warning text logged while CaptureWarning is installed; tests clear it right before
// the calls whose warnings they count.
std::vector<std::string> gWarnings;

// Warning callback installed by SetUp; it ignores the int argument and copies each text into
// gWarnings.
void CaptureWarning(int, const char* text) { gWarnings.emplace_back(text); }

// Reads the file as raw bytes so the binary signature files come back unchanged; a file that
// cannot be opened yields an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the bytes into an engine Buffer for the signature calls; the size is narrowed to 32 bits,
// and the largest test file is the 3000-byte data.bin.
Engine::Buffer ToBuffer(const std::string& bytes) {
  Engine::Buffer buffer;
  buffer.AppendBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
  return buffer;
}

// PEM text as the pack reader hands it over: no line feed after the end line.
std::string Trimmed(std::string pem) {
  while (!pem.empty() && (pem.back() == '\n' || pem.back() == '\r')) pem.pop_back();
  return pem;
}

// A certificate authority made with the openssl command: a test root, a
// signer it issued, one it issued already expired, a self-signed one, one
// issued under the root's name by another key, and one altered after signing.
const char kMakeAuthority[] = R"SCRIPT(set -e
cd "$1"
rm -rf ca && mkdir ca && : > ca/index.txt && echo 10 > ca/serial
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }
key root.key; key signer.key; key self.key; key other.key
openssl req -x509 -new -key root.key -out root.pem -days 3650 -subj "/CN=Mirovia Test Root"
openssl req -x509 -new -key other.key -out other.pem -days 3650 -subj "/CN=Mirovia Test Root"
openssl req -new -key signer.key -out signer.csr -subj "/CN=Mirovia Plugin Signer"
openssl x509 -req -in signer.csr -CA root.pem -CAkey root.key -set_serial 2 -days 365 -out signer.pem 2>/dev/null
openssl x509 -req -in signer.csr -CA other.pem -CAkey other.key -set_serial 3 -days 365 -out wrongkey.pem 2>/dev/null
openssl req -x509 -new -key self.key -out self.pem -days 365 -subj "/CN=Mirovia Self Signed"
printf '%s\n' '[ca]' 'default_ca = test' '[test]' 'database = ca/index.txt' 'new_certs_dir = ca' \
  'serial = ca/serial' 'default_md = sha256' 'policy = any' 'unique_subject = no' '[any]' \
  'commonName = supplied' > ca.cnf
openssl ca -batch -notext -config ca.cnf -cert root.pem -keyfile root.key -in signer.csr -out expired.pem \
  -startdate 20000101000000Z -enddate 20010101000000Z 2>/dev/null
/usr/bin/python3 -c '
import base64
body = "".join(l for l in open("signer.pem").read().splitlines() if "-----" not in l)
der = base64.b64decode(body).replace(b"Mirovia Plugin Signer", b"Mirovia Plugin Signex")
text = base64.encodebytes(der).decode()
open("tampered.pem", "w").write("-----BEGIN CERTIFICATE-----\n" + text + "-----END CERTIFICATE-----\n")'
head -c 3000 /usr/include/zlib.h > data.bin
openssl dgst -sha1 -sign signer.key -out data.sig data.bin
openssl dgst -sha256 -sign signer.key -out data.sha256.sig data.bin
openssl dgst -sha1 -sign self.key -out data.self.sig data.bin
)SCRIPT";

// The fixture shares one generated authority across every case; dir_ is static, so the suite
// setup, the cases and the suite teardown all see the same directory.
class PluginCertificatesTest : public ::testing::Test {
 protected:
  // Clears any leftover directory, writes the script and runs it, echoing its merged output to
  // stderr so that a failing openssl step shows up. An ASSERT here only returns from this
  // function; SetUp then reports the missing files in every case.
  static void SetUpTestSuite() {
    // One authority per process: ctest runs the cases in parallel.
    dir_ = fs::path(MIROVIA_TEST_TMP) / ("PluginCertificatesTest_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path script = dir_ / "make.sh";
    std::ofstream(script) << kMakeAuthority;
    // The directory becomes the script's $1, and the script changes into it before writing any
    // file.
    const std::string command = "bash '" + script.string() + "' '" + dir_.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char line[512];
    while (fgets(line, sizeof(line), pipe)) fputs(line, stderr);
    // pclose gives the shell's exit status, and set -e makes any failing step end the script with
    // a nonzero status.
    ASSERT_EQ(0, pclose(pipe)) << "making the test authority failed";
  }

  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    // data.self.sig is the script's last output, so its presence shows that every earlier step
    // ran.
    ASSERT_TRUE(fs::exists(dir_ / "data.self.sig")) << "no test authority";
    gWarnings.clear();
    Engine::Log::SetWarningCallback(CaptureWarning);
    // The root is trusted for this case only; the anchors test relies on it being the single added
    // anchor.
    ASSERT_TRUE(Engine::PluginCertificates::AddTrustAnchorPEM(Pem("root").c_str()));
  }

  void TearDown() override {
    Engine::PluginCertificates::RemoveAddedTrustAnchors();
    Engine::Log::SetWarningCallback(nullptr);
  }

  // Trailing line feeds are stripped because the verifier refuses text that has one after the end
  // line.
  static std::string Pem(const char* name) { return Trimmed(ReadText(dir_ / (std::string(name) + ".pem"))); }
  // Raw file contents, used for the binary signature and data files.
  static std::string File(const char* name) { return ReadText(dir_ / name); }

  static fs::path dir_;
};

fs::path PluginCertificatesTest::dir_;

}  // namespace

// Each row gives a certificate, the two tolerances and the expected result. "expired" passes only
// when expiry is tolerated, and "self" only when self-signing is tolerated. wrongkey and tampered
// fail even with both tolerances, because their signatures do not check against the root's key.
TEST_F(PluginCertificatesTest, VerifiesAgainstTheTrustAnchors) {
  struct Case {
    const char* certificate;
    bool acceptExpired;
    bool acceptSelfSigned;
    bool expected;
  } cases[] = {
      {"signer", false, false, true},  {"expired", false, false, false}, {"expired", true, false, true},
      {"self", false, false, false},   {"self", true, false, false},     {"self", false, true, true},
      {"wrongkey", true, true, false}, {"tampered", true, true, false},  {"root", false, false, true},
  };
  for (const Case& c : cases) {
    // The trace label reads, for example, "expired +expired", which identifies the row when an
    // expectation fails.
    SCOPED_TRACE(std::string(c.certificate) + (c.acceptExpired ? " +expired" : "") +
                 (c.acceptSelfSigned ? " +self-signed" : ""));
    gWarnings.clear();
    EXPECT_EQ(c.expected, Engine::VerifyCertificatePEM(Engine::String(Pem(c.certificate).c_str()), c.acceptExpired,
                                                       c.acceptSelfSigned));
    // A refusal names the verifier's reason; an acceptance logs nothing.
    EXPECT_EQ(c.expected ? 0u : 1u, gWarnings.size());
  }
  // The verifier's own texts for the two tolerated errors.
  gWarnings.clear();
  // Each call tolerates only the other error, so each logs exactly the one it does not tolerate:
  // expiry first, then self-signing.
  Engine::VerifyCertificatePEM(Engine::String(Pem("expired").c_str()), false, true);
  Engine::VerifyCertificatePEM(Engine::String(Pem("self").c_str()), true, false);
  ASSERT_EQ(2u, gWarnings.size());
  EXPECT_EQ(X509_verify_cert_error_string(X509_V_ERR_CERT_HAS_EXPIRED), gWarnings[0]);
  EXPECT_EQ(X509_verify_cert_error_string(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT), gWarnings[1]);

  // Without the test root, the signer chains to nothing built in.
  Engine::PluginCertificates::RemoveAddedTrustAnchors();
  // The call is refused even with both tolerances on, so the refusal comes from the missing
  // issuer.
  EXPECT_FALSE(Engine::VerifyCertificatePEM(Engine::String(Pem("signer").c_str()), true, true));
}

// Text that does not parse must fail without logging, unlike a parsed certificate that fails
// verification, which logs one warning.
TEST_F(PluginCertificatesTest, RefusesTextThatIsNotOneCertificate) {
  const std::string signer = Pem("signer");
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  // The first 28 characters (the 27-character begin line and its line feed) are skipped. The last
  // 26 (a line feed and the 25-character end line) are dropped. The length is therefore size − 54,
  // and the body keeps its internal line wrapping.
  const std::string body = signer.substr(begin.size() + 1, signer.size() - begin.size() - 1 - end.size() - 1);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"line feed after the end line", signer + "\n"},
      {"no begin line", body + "\n" + end},
      {"garbage between the lines", begin + "\nnot base64 at all\n" + end},
      {"truncated body", begin + "\n" + body.substr(0, body.size() / 2) + "\n" + end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gWarnings.clear();
    // Both tolerances are on, so only parsing can decide the outcome.
    EXPECT_FALSE(Engine::VerifyCertificatePEM(Engine::String(c.text.c_str()), true, true));
    EXPECT_TRUE(gWarnings.empty());  // what does not parse logs nothing
  }
  // The body on one line, wrapped in the marker lines as the pack reader does, verifies.
  std::string unfolded;
  // The body's internal line feeds are removed, leaving the base64 on a single line.
  for (char ch : body) {
    if (ch != '\n') unfolded += ch;
  }
  // No tolerance is needed: the signer is current and chains to the root added in SetUp.
  EXPECT_TRUE(Engine::VerifyCertificatePEM(Engine::String((begin + "\n" + unfolded + "\n" + end).c_str()), false,
                                           false));
}

// The two-argument form must parse the concatenation of its pieces. Splitting at half the length
// cuts through the base64 body. The caller owns each returned certificate and frees it.
TEST_F(PluginCertificatesTest, LoadsCertificatesKeptInTwoPieces) {
  const std::string signer = Pem("signer");
  X509* whole = Engine::LoadCertificatePEM(signer.c_str());
  ASSERT_NE(nullptr, whole);
  const size_t half = signer.size() / 2;
  X509* pieces = Engine::LoadCertificatePEM(signer.substr(0, half).c_str(), signer.substr(half).c_str());
  ASSERT_NE(nullptr, pieces);
  // X509_cmp returns 0 only when the two certificates are equal.
  EXPECT_EQ(0, X509_cmp(whole, pieces));
  X509_free(whole);
  X509_free(pieces);
  EXPECT_EQ(nullptr, Engine::LoadCertificatePEM(nullptr));
  EXPECT_EQ(nullptr, Engine::LoadCertificatePEM(""));
  // The first half alone has no end line, so it does not parse.
  EXPECT_EQ(nullptr, Engine::LoadCertificatePEM(signer.substr(0, half).c_str()));
}

TEST_F(PluginCertificatesTest, BuiltInAnchorsParseAndTestRootsCanBeAdded) {
  using Engine::PluginCertificates;
  // At least one anchor must be built in, or the loop below would check nothing.
  ASSERT_GE(PluginCertificates::GetBuiltInAnchorCount(), 1u);
  for (uint32_t i = 0; i < PluginCertificates::GetBuiltInAnchorCount(); ++i) {
    const char* pem = PluginCertificates::GetBuiltInAnchor(i);
    X509* anchor = Engine::LoadCertificatePEM(pem);
    EXPECT_NE(nullptr, anchor) << i;
    X509_free(anchor);
    // A trusted root verifies as itself (expiry tolerated so the test outlives it).
    EXPECT_TRUE(Engine::VerifyCertificatePEM(Engine::String(Trimmed(pem).c_str()), true, false)) << i;
  }
  // An index equal to the count is one past the end and yields nullptr.
  EXPECT_EQ(nullptr, PluginCertificates::GetBuiltInAnchor(PluginCertificates::GetBuiltInAnchorCount()));

  // A failed add leaves only the root from SetUp, so the count stays 1.
  EXPECT_FALSE(PluginCertificates::AddTrustAnchorPEM("not a certificate"));
  EXPECT_EQ(1u, PluginCertificates::GetAddedAnchorCount());
  // The list is filled with copies of "other", whose subject name matches the root's; duplicates
  // are accepted until kMaxAddedAnchors is reached.
  while (PluginCertificates::GetAddedAnchorCount() < PluginCertificates::kMaxAddedAnchors) {
    ASSERT_TRUE(PluginCertificates::AddTrustAnchorPEM(Pem("other").c_str()));
  }
  // "self" is a valid certificate, so this refusal can only come from the limit.
  EXPECT_FALSE(PluginCertificates::AddTrustAnchorPEM(Pem("self").c_str()));  // full
  // Two trusted roots share one name: the signer's issuer is still found.
  EXPECT_TRUE(Engine::VerifyCertificatePEM(Engine::String(Pem("signer").c_str()), false, false));
}

// data.sig, data.sha256.sig and data.self.sig are signatures over data.bin; the script made each
// with openssl dgst from the signer's or the self-signed key.
TEST_F(PluginCertificatesTest, VerifiesSHA1Signatures) {
  const Engine::String signer(Pem("signer").c_str());
  const std::string data = File("data.bin");
  std::string flippedData = data;
  // Flipping one bit of byte 100 of the data, or of byte 10 of the signature, must each be enough
  // on its own to break verification.
  flippedData[100] ^= 1;
  std::string flippedSignature = File("data.sig");
  flippedSignature[10] ^= 1;
  struct Case {
    const char* name;
    std::string certificate;
    std::string signature;
    std::string data;
    bool expected;
  } cases[] = {
      {"made by openssl dgst -sha1", Pem("signer"), File("data.sig"), data, true},
      {"data changed", Pem("signer"), File("data.sig"), flippedData, false},
      {"signature changed", Pem("signer"), flippedSignature, data, false},
      {"another key signed", Pem("signer"), File("data.self.sig"), data, false},
      {"SHA-256 signature", Pem("signer"), File("data.sha256.sig"), data, false},
      {"another certificate's key", Pem("self"), File("data.sig"), data, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds fresh Buffers from its strings, so no case shares state with another.
    EXPECT_EQ(c.expected, Engine::VerifySignatureSHA1(Engine::String(c.certificate.c_str()), ToBuffer(c.signature),
                                                      ToBuffer(c.data)));
  }

  // Empty inputs and unparsable certificates fail without a word.
  gWarnings.clear();
  // Empty signature, empty data and text that is not a certificate all return false; the check
  // below requires that none of them logs.
  EXPECT_FALSE(Engine::VerifySignatureSHA1(signer, Engine::Buffer(), ToBuffer(data)));
  EXPECT_FALSE(Engine::VerifySignatureSHA1(signer, ToBuffer(File("data.sig")), Engine::Buffer()));
  EXPECT_FALSE(
      Engine::VerifySignatureSHA1(Engine::String("no certificate"), ToBuffer(File("data.sig")), ToBuffer(data)));
  EXPECT_TRUE(gWarnings.empty());
  // The names the pack reader calls give the same answers.
  EXPECT_TRUE(Engine::VerifySignature(signer, ToBuffer(File("data.sig")), ToBuffer(data)));
  // The certificate entry point used by the pack reader, called with no tolerance.
  EXPECT_TRUE(Engine::VerifyCertificate(signer, false, false));
}
