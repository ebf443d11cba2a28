/*
 * Tests how PakFile handles a native plug-in folder packed beside a game. Each test builds a pack
 * with PakWriter, optionally signing Plugins/Foo/Manifest.xml with a test certificate authority,
 * and opens it with a plug-in root. It then checks which files were written under the game's
 * folder, which entries stay in the pack's table and which warnings were logged. The fixture makes
 * the authority once per suite and adds its root as a trust anchor before each test. After each
 * test it removes that anchor and restores kernel strictness and the static extraction switches,
 * which outlive any one PakFile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/PakFileTestUtil.h"
#include "HighLevel/AI/PluginCertificates.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/CRC32.h"
#include "LowLevel/Core/PakFile.h"
#include "LowLevel/Core/PakWriter.h"
#include "LowLevel/Core/String.h"

namespace Engine = Mirovia::EngineCore;
using Engine::PakWriter;
using PakTest::fs::path;
namespace fs = std::filesystem;

namespace {

// Names plug-in Foo with one iOS arm64 library, libFoo.dylib, and closes with </manifest>, which
// the manifest in ManifestWithoutEndMarker lacks.
const char kManifest[] =
    "<?xml version=\"1.0\"?>\n<manifest>\n<plugin name=\"Foo\">\n<files><platform type=\"iOS\">"
    "<arch type=\"arm64\">libFoo.dylib</arch></platform></files>\n</plugin>\n</manifest>\n";

// Written into the game file; extracted plug-ins land in a folder named by this value in lowercase
// hex, "c0ffee".
constexpr uint32_t kGameIdentifier = 0xC0FFEE;

std::vector<uint8_t> GameFile() {
  // Engine file header "BwX", version 16, then the game's identifier.
  std::vector<uint8_t> bytes = {3, 0, 0, 0, 'B', 'w', 'X', 16};
  // Appends the identifier little-endian, low byte first.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(kGameIdentifier >> (8 * i)));
  // Pads the 12 header bytes to 64 with 0xAB filler.
  bytes.resize(64, 0xAB);
  return bytes;
}

// One file of Foo's folder; extractedWhenAccepted is true for the dylib and the readme only, so
// the other-platform and archive files stay unwritten.
struct PluginFile {
  std::string name;
  std::vector<uint8_t> content;
  bool extractedWhenAccepted;
};

std::vector<PluginFile> FolderFiles() {
  // The dylib's content is an executable read from whichever of these paths exists first.
  const std::vector<uint8_t> library = PakTest::FirstExisting({"/usr/bin/true", "/bin/true"});
  return {
      {"Plugins/Foo/Contents/iOS/libFoo.dylib", library, true},
      {"Plugins/Foo/Contents/Android/libFoo.so", PakTest::ToBytes("android library"), false},
      {"Plugins/Foo/Contents/iOS/libFoo.a", PakTest::ToBytes("static archive"), false},
      {"Plugins/Foo/Contents/iOS/Foo.jar", PakTest::ToBytes("java archive"), false},
      {"Plugins/Foo/readme.txt", PakTest::ToBytes("read me"), true},
  };
}

// Ways BuildPluginPack signs: not at all, properly, with readme.txt changed after signing, or with
// the signature also naming a file the pack never gets.
enum class Signing { kNone, kSigned, kTamperedFile, kMissingFile };

// The defaults give a valid signature by the authority's "signer"; the other fields change one
// thing each.
struct PackPlan {
  Signing signing = Signing::kSigned;
  std::string key = "signer";
  std::string certificate = "signer";
  bool attributeForm = false;
  bool extraUnsignedFile = false;
};

class PakFilePluginTest : public ::testing::Test {
 protected:
  // Runs once for the suite; Pem and Key later read the authority's certificates and keys back by
  // name.
  static void SetUpTestSuite() {
    authority_ = PakTest::Scratch("Authority");
    ASSERT_TRUE(PakTest::MakeAuthority(authority_)) << "making the test authority failed";
  }

  static void TearDownTestSuite() { fs::remove_all(authority_); }

  void SetUp() override {
    // Each test re-checks that the authority exists before relying on it.
    ASSERT_TRUE(fs::exists(authority_ / "expired.pem")) << "no test authority";
    std::string root = PakTest::ReadText(authority_ / "root.pem");
    // The root becomes a trust anchor for this test only; TearDown removes the anchors added.
    ASSERT_TRUE(Engine::PluginCertificates::AddTrustAnchorPEM(root.c_str()));
    savedStrict_ = Engine::Kernel::GetInstance()->GetStrictPluginVerification();
  }

  void TearDown() override {
    Engine::PluginCertificates::RemoveAddedTrustAnchors();
    Engine::Kernel::GetInstance()->SetStrictPluginVerification(savedStrict_);
    // Resets the switches that ExternalPluginsAreOnlyAnnounced changes: extraction on, external
    // plug-ins off.
    Engine::PakFile::SetExtractNativePlugins(true);
    Engine::PakFile::SetExternalNativePlugins(false);
  }

  static std::string Pem(const std::string& name) { return PakTest::ReadText(authority_ / (name + ".pem")); }
  static std::string Key(const std::string& name) { return PakTest::ReadText(authority_ / (name + ".key")); }

  // A pack with a game, the plug-in Foo, a neighbour folder whose name begins
  // like Foo's, and an unrelated entry.
  static void BuildPluginPack(const PackPlan& plan, const path& file) {
    // A fresh list each call, so the tampering below never alters the list that tests fetch again
    // with FolderFiles().
    std::vector<PluginFile> files = FolderFiles();
    std::vector<uint8_t> manifest = PakTest::ToBytes(kManifest);
    // The signature names every folder file with its content, and the signed output replaces the
    // plain manifest text.
    if (plan.signing != Signing::kNone) {
      std::vector<std::string> names;
      std::vector<const std::vector<uint8_t>*> contents;
      for (const PluginFile& f : files) {
        names.push_back(f.name);
        contents.push_back(&f.content);
      }
      // Declared outside the if so the pointer pushed below stays valid until SignManifest runs.
      const std::vector<uint8_t> missing = PakTest::ToBytes("never packed");
      if (plan.signing == Signing::kMissingFile) {
        names.push_back("Plugins/Foo/missing.bin");
        contents.push_back(&missing);
      }
      std::vector<uint8_t> signedManifest;
      std::string error;
      ASSERT_TRUE(PakWriter::SignManifest(manifest, names, contents, Key(plan.key), Pem(plan.certificate),
                                          plan.attributeForm, signedManifest, &error))
          << error;
      manifest = signedManifest;
    }
    // Changed after signing, so readme.txt (files.back()) no longer matches what was signed.
    if (plan.signing == Signing::kTamperedFile) files.back().content = PakTest::ToBytes("read me, changed");
    // Added after signing, so the signature does not name it.
    if (plan.extraUnsignedFile) files.push_back({"Plugins/Foo/unsigned.txt", PakTest::ToBytes("added"), true});

    PakWriter writer;
    // The game entry supplies the identifier that names the extraction folder.
    writer.AddFile("Games/Main.gam", GameFile());
    writer.AddFile("Plugins/Foo/Manifest.xml", manifest);
    for (const PluginFile& f : files) writer.AddFile(f.name, f.content);
    // FooBar begins with Foo's name, so it checks that Foo's files are matched by whole folder and
    // not by prefix.
    writer.AddFile("Plugins/FooBar/other.txt", PakTest::ToBytes("neighbour"));
    writer.AddFile("data/level.xml", PakTest::ToBytes("<level/>"));
    ASSERT_TRUE(PakTest::BuildPack(writer, file)) << writer.GetLastError();
  }

  struct Opened {
    bool ok;
    std::string pluginDirectory;
  };
  // Opens with game prefix Games/, extension gam and the plug-in root. Open rewrites plugins in
  // place, and the copy returned is what the tests compare.
  static Opened OpenPack(Engine::PakFile& pack, const path& file, const path& pluginRoot) {
    Engine::String game("Games/");
    Engine::String plugins((pluginRoot.string() + "/").c_str());
    const bool ok = pack.Open(Engine::String(file.string().c_str()), &game, Engine::String("gam"), 0, &plugins, false);
    // Enabled after Open because a disabled pack answers no look-ups.
    pack.SetEnabled(true);
    return {ok, plugins.GetBuffer()};
  }

  // Shared by the whole suite and defined outside the class below.
  static fs::path authority_;
  int savedStrict_ = 0;
};

fs::path PakFilePluginTest::authority_;

}  // namespace

// Signed manifests against the kernel's strictness: which plug-ins are
// extracted and which are refused with which warning.
TEST_F(PakFilePluginTest, SignedManifestsStrictAndLenient) {
  // One row: the plan, the kernel strictness, whether Foo is accepted, and the last warning
  // expected.
  struct Case {
    const char* label;
    PackPlan plan;
    bool strict;
    bool accepted;
    const char* warning;  // null: none expected
  };
  const char* kSignature = "Failed to open plugin : cannot validate signature.";
  const char* kCertificate = "Failed to open plugin : cannot validate certificate.";
  const char* kMissing = "Failed to open plugin : a signed file is missing";
  const PackPlan valid;
  PackPlan attributes;
  attributes.attributeForm = true;
  PackPlan expired;
  expired.certificate = "expired";
  PackPlan self;
  self.key = self.certificate = "self";
  PackPlan wrongKey;
  wrongKey.key = "stranger";
  PackPlan tampered;
  tampered.signing = Signing::kTamperedFile;
  PackPlan missing;
  missing.signing = Signing::kMissingFile;
  PackPlan unsigned_;
  unsigned_.signing = Signing::kNone;
  // Strictness changes two outcomes. A self-signed certificate and an unsigned manifest are
  // accepted leniently but refused when strict. An expired certificate passes both ways, and a bad
  // signature or a missing signed file fails both ways.
  const Case cases[] = {
      {"valid lenient", valid, false, true, nullptr},
      {"valid strict", valid, true, true, nullptr},
      {"attribute form strict", attributes, true, true, nullptr},
      {"expired lenient", expired, false, true, nullptr},
      {"expired strict", expired, true, true, nullptr},
      {"self-signed lenient", self, false, true, nullptr},
      {"self-signed strict", self, true, false, kCertificate},
      {"wrong key lenient", wrongKey, false, false, kSignature},
      {"wrong key strict", wrongKey, true, false, kSignature},
      {"tampered lenient", tampered, false, false, kSignature},
      {"tampered strict", tampered, true, false, kSignature},
      {"missing file lenient", missing, false, false, kMissing},
      {"missing file strict", missing, true, false, kMissing},
      {"unsigned lenient", unsigned_, false, true, nullptr},
      {"unsigned strict", unsigned_, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const path dir = PakTest::Scratch("Signed");
    BuildPluginPack(c.plan, dir / "pack.hvk");
    Engine::Kernel::GetInstance()->SetStrictPluginVerification(c.strict ? 1 : 0);
    PakTest::LogCapture log;
    Engine::PakFile pack;
    const Opened opened = OpenPack(pack, dir / "pack.hvk", dir / "plugins");
    ASSERT_TRUE(opened.ok);
    EXPECT_TRUE(pack.HasPlugins());
    const path gameFolder = dir / "plugins" / "c0ffee";
    // Open inserts the game's folder and Plugins/ after the root.
    EXPECT_EQ(gameFolder.string() + "/Plugins/", opened.pluginDirectory);

    // Signature checks may add the verifier's own text; the pack's warning
    // comes last.
    if (c.warning) {
      ASSERT_FALSE(log.Warnings().empty());
      EXPECT_EQ(c.warning, log.Warnings().back());
    } else {
      // gtest evaluates front() only when the expectation fails, that is when the list is not
      // empty.
      EXPECT_TRUE(log.Warnings().empty()) << log.Warnings().front();
    }
    for (const PluginFile& f : FolderFiles()) {
      SCOPED_TRACE(f.name);
      const bool written = fs::exists(gameFolder / f.name);
      // An accepted plug-in writes exactly its extractable files; a refused one writes none.
      EXPECT_EQ(c.accepted && f.extractedWhenAccepted, written);
      if (written) {
        EXPECT_EQ(f.content, PakTest::ReadBytes(gameFolder / f.name));
      }
      // An accepted plug-in leaves the table; a refused one stays in it.
      EXPECT_EQ(!c.accepted, pack.FindEntry(f.name.c_str()) != nullptr);
    }
    // The manifest is extracted with an accepted plug-in even though FolderFiles does not list it.
    EXPECT_EQ(c.accepted, fs::exists(gameFolder / "Plugins/Foo/Manifest.xml"));
    // FooBar is neither extracted nor removed from the table.
    EXPECT_NE(nullptr, pack.FindEntry("Plugins/FooBar/other.txt"));
    EXPECT_FALSE(fs::exists(gameFolder / "Plugins/FooBar/other.txt"));
    EXPECT_NE(nullptr, pack.FindEntry("data/level.xml"));
  }
}

// Under strict verification a file the signature does not cover stays in
// the pack; leniently it is extracted with the rest.
TEST_F(PakFilePluginTest, UnsignedFileInASignedFolder) {
  PackPlan plan;
  plan.extraUnsignedFile = true;
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "lenient");
    const path dir = PakTest::Scratch("ExtraFile");
    BuildPluginPack(plan, dir / "pack.hvk");
    Engine::Kernel::GetInstance()->SetStrictPluginVerification(strict ? 1 : 0);
    PakTest::LogCapture log;
    Engine::PakFile pack;
    ASSERT_TRUE(OpenPack(pack, dir / "pack.hvk", dir / "plugins").ok);
    const path gameFolder = dir / "plugins" / "c0ffee";
    EXPECT_TRUE(fs::exists(gameFolder / "Plugins/Foo/readme.txt"));
    // Leniently the uncovered file is extracted; when strict it stays packed and exactly one
    // warning names its full target path.
    EXPECT_EQ(!strict, fs::exists(gameFolder / "Plugins/Foo/unsigned.txt"));
    if (strict) {
      EXPECT_EQ(1u, log.Count(log.Warnings(), "Failed to extract native plug-in file: " + gameFolder.string() +
                                                  "/Plugins/Foo/unsigned.txt"));
    }
  }
}

// With extraction off or external plug-ins on, nothing is written and each
// file that would be is announced.
TEST_F(PakFilePluginTest, ExternalPluginsAreOnlyAnnounced) {
  // Both switches are set alike: both on in the first pass, both off in the second.
  for (bool external : {true, false}) {
    SCOPED_TRACE(external ? "external plug-ins" : "extraction off");
    const path dir = PakTest::Scratch("External");
    BuildPluginPack(PackPlan(), dir / "pack.hvk");
    Engine::PakFile::SetExternalNativePlugins(external);
    Engine::PakFile::SetExtractNativePlugins(external);
    PakTest::LogCapture log;
    Engine::PakFile pack;
    const Opened opened = OpenPack(pack, dir / "pack.hvk", dir / "plugins");
    ASSERT_TRUE(opened.ok);
    // Without extraction the game's folder is not added.
    const std::string base = (dir / "plugins").string() + "/";
    EXPECT_EQ(base + "Plugins/", opened.pluginDirectory);
    // Not even the plug-in root is created.
    EXPECT_FALSE(fs::exists(dir / "plugins"));
    // Announced paths lie under the root with no game folder: the manifest plus every file an
    // accepted plug-in would extract.
    std::vector<std::string> expected = {"Expecting native plug-in file: " + base + "Plugins/Foo/Manifest.xml"};
    for (const PluginFile& f : FolderFiles()) {
      if (f.extractedWhenAccepted) expected.push_back("Expecting native plug-in file: " + base + f.name);
    }
    // Both lists are sorted because only which lines appear is compared, not their order.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> announced;
    for (const std::string& line : log.Messages()) {
      // rfind at position 0 tests for the prefix.
      if (line.rfind("Expecting native plug-in file: ", 0) == 0) announced.push_back(line);
    }
    std::sort(announced.begin(), announced.end());
    EXPECT_EQ(expected, announced);
    // Announced files leave the table just as extracted ones do.
    EXPECT_EQ(nullptr, pack.FindEntry("Plugins/Foo/readme.txt"));
  }
}

// Names that would leave the plug-in folder are never written; the rest of
// the plug-in is.
TEST_F(PakFilePluginTest, ExtractionStaysInThePluginFolder) {
  const path dir = PakTest::Scratch("Traversal");
  PakWriter writer;
  writer.AddFile("Plugins/Evil/Manifest.xml", PakTest::ToBytes(kManifest));
  // From dir/out/plugins/Plugins/Evil, three '..' steps lead to dir/out/escape.txt.
  writer.AddFile("Plugins/Evil/../../../escape.txt", PakTest::ToBytes("escaped"));
  // With backslashes, four steps up from .../Evil/sub lead to dir/escape2.txt; the root sits below
  // dir so that both targets fall inside the scan further down.
  writer.AddFile("Plugins/Evil/sub\\..\\..\\..\\..\\escape2.txt", PakTest::ToBytes("escaped"));
  writer.AddFile("Plugins/Evil/ok.txt", PakTest::ToBytes("fine"));
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
  PakTest::LogCapture log;
  Engine::PakFile pack;
  const Opened opened = OpenPack(pack, dir / "pack.hvk", dir / "out" / "plugins");
  ASSERT_TRUE(opened.ok);
  EXPECT_EQ("fine", PakTest::ReadText(dir / "out/plugins/Plugins/Evil/ok.txt"));
  for (const path& p : fs::recursive_directory_iterator(dir)) {
    EXPECT_EQ(std::string::npos, p.filename().string().find("escape")) << p;
  }
  // Each of the two escaping names gives one warning, and nothing else is warned.
  EXPECT_EQ(2u, log.Warnings().size());
  for (const std::string& line : log.Warnings()) {
    EXPECT_EQ(0u, line.rfind("Failed to extract native plug-in file: ", 0)) << line;
  }
}

// A manifest without its end marker is refused and its files stay packed;
// a pack without a game keeps the directory as given.
TEST_F(PakFilePluginTest, ManifestWithoutEndMarker) {
  const path dir = PakTest::Scratch("NoMarker");
  PakWriter writer;
  // The text has no </manifest>.
  writer.AddFile("Plugins/Foo/Manifest.xml", PakTest::ToBytes("<manifest><plugin name=\"Foo\"/>"));
  writer.AddFile("Plugins/Foo/readme.txt", PakTest::ToBytes("r"));
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
  PakTest::LogCapture log;
  Engine::PakFile pack;
  const Opened opened = OpenPack(pack, dir / "pack.hvk", dir / "plugins");
  ASSERT_TRUE(opened.ok);
  // With no game entry, no identifier folder is inserted: the result is the root plus Plugins/.
  EXPECT_EQ((dir / "plugins").string() + "/Plugins/", opened.pluginDirectory);
  ASSERT_EQ(1u, log.Warnings().size());
  EXPECT_EQ("Native plug-in is invalid: cannot find manifest end marker", log.Warnings()[0]);
  EXPECT_NE(nullptr, pack.FindEntry("Plugins/Foo/readme.txt"));
  // A refused manifest writes nothing, not even the root.
  EXPECT_FALSE(fs::exists(dir / "plugins"));
}

// Manifests whose size drives the work: a long certificate, or records that
// name one large entry many times. Each opens in one pass over the manifest
// and reads the entry once; the plug-in is accepted leniently as unsigned.
TEST(PakFilePluginManifestTest, LargeManifestsOpenInOnePass) {
  const std::string big = "Plugins/Foo/big.bin";
  // Records name entries by this key, CRC32::ComputeString of the path.
  const uint32_t bigKey = Engine::CRC32::ComputeString(big.c_str(), 0);
  // Appends a value little-endian, low byte first.
  auto append32 = [](std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  // Appends a record count, then for each record the value 7, the key count, the keys and trailing
  // bytes.
  auto withRecords = [&](uint32_t recordCount, uint32_t keysPerRecord) {
    std::vector<uint8_t> manifest = PakTest::ToBytes(kManifest);
    append32(manifest, recordCount);
    for (uint32_t r = 0; r < recordCount; ++r) {
      append32(manifest, 7);
      append32(manifest, keysPerRecord);
      for (uint32_t k = 0; k < keysPerRecord; ++k) append32(manifest, bigKey);
      // A fixed-length signature, or the rest of the manifest for the last.
      manifest.insert(manifest.end(), r + 1 == recordCount ? 16 : 128, 0x5A);
    }
    return manifest;
  };
  std::string longCertificate = kManifest;
  std::string body;
  // 16384 lines of 65 bytes each make 1,064,960 bytes.
  for (uint32_t line = 0; line < 16384; ++line) body += std::string(64, 'A') + "\n";
  longCertificate.insert(longCertificate.find("</plugin>"), "<certificate>\n" + body + "</certificate>\n");
  std::vector<uint8_t> certificateManifest = PakTest::ToBytes(longCertificate);
  // Twenty zero bytes follow the text, as records do in the other cases.
  certificateManifest.resize(certificateManifest.size() + 20, 0);  // no records

  struct Case {
    const char* label;
    std::vector<uint8_t> manifest;
  } cases[] = {
      {"a certificate of 1 MB", certificateManifest},
      {"one record naming the entry 100000 times", withRecords(1, 100000)},
      {"20000 records naming it once each", withRecords(20000, 1)},
  };
  // 4 << 20 = 4,194,304 zero bytes: the large entry the records name again and again.
  const std::vector<uint8_t> bigContent(4u << 20, 0);
  Engine::Kernel* kernel = Engine::Kernel::GetInstance();
  const int savedStrict = kernel->GetStrictPluginVerification();
  // Lenient, so Foo is accepted without a valid signature, as in the unsigned lenient case.
  kernel->SetStrictPluginVerification(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const path dir = PakTest::Scratch("LargeManifest");
    PakWriter writer;
    writer.AddFile("Plugins/Foo/Manifest.xml", c.manifest);
    writer.AddFile(big, bigContent);
    writer.AddFile("Plugins/Foo/readme.txt", PakTest::ToBytes("read me"));
    ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk")) << writer.GetLastError();
    PakTest::LogCapture log;
    Engine::PakFile pack;
    Engine::String plugins((dir.string() + "/plugins/").c_str());
    // With no game prefix, files land directly under dir/plugins/Plugins/, where the checks below
    // read them.
    ASSERT_TRUE(pack.Open(Engine::String((dir / "pack.hvk").string().c_str()), nullptr, Engine::String("gam"), 0,
                          &plugins, false));
    EXPECT_TRUE(log.Warnings().empty()) << log.Warnings().front();
    EXPECT_EQ("read me", PakTest::ReadText(dir / "plugins/Plugins/Foo/readme.txt"));
    EXPECT_EQ(bigContent.size(), fs::file_size(dir / "plugins/Plugins/Foo/big.bin"));
  }
  kernel->SetStrictPluginVerification(savedStrict);
}
