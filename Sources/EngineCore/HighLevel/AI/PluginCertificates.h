#pragma once

#include <cstdint>

struct x509_st;        // OpenSSL's X509
struct x509_store_st;  // OpenSSL's X509_STORE

namespace Mirovia {
namespace EngineCore {

class Buffer;
class String;

// The trust anchors that native plug-in certificates must chain to: the ones
// built into the engine plus any a host or a test adds at run time. Anchors
// are set up before packs are opened; the list is guarded for safety only.
class PluginCertificates {
 public:
  static constexpr uint32_t kMaxAddedAnchors = 8;

  static uint32_t GetBuiltInAnchorCount();
  // PEM text of built-in anchor index; null past the end.
  static const char* GetBuiltInAnchor(uint32_t index);

  // Trusts one more root (PEM text of one certificate). False when the text
  // is not a certificate or the list is full.
  static bool AddTrustAnchorPEM(const char* pem);
  static void RemoveAddedTrustAnchors();
  static uint32_t GetAddedAnchorCount();

  // Adds every anchor that parses to an OpenSSL X509_STORE.
  static void FillStore(x509_store_st* store);
};

// Text of the PEM certificate marker lines.
extern const char* const kPEMCertificateBegin;
extern const char* const kPEMCertificateEnd;

// Parses a PEM certificate from text followed by secondPart (a certificate may
// be kept in two pieces). Null for a null or empty text or on a parse
// failure; the caller releases the result with X509_free.
x509_st* LoadCertificatePEM(const char* text, const char* secondPart = nullptr);

// True when text is one PEM certificate (marker lines first and last) that
// verifies against the trust anchors. A verification failure still passes
// when it is an expired certificate and acceptExpired is set, or a
// self-signed one and acceptSelfSigned is set; otherwise the verifier's text
// is logged as a warning and the result is false. Unparsable text logs nothing.
bool VerifyCertificatePEM(const String& text, bool acceptExpired, bool acceptSelfSigned);

// True when signature is the RSA signature of the SHA-1 digest of data under
// the certificate's key. Empty buffers give false at once; a failed check logs
// OpenSSL's errors, when it has any, as a warning.
bool VerifySignatureSHA1(const String& certificate, const Buffer& signature, const Buffer& data);

// The names the pack reader uses for the two checks.
inline bool VerifyCertificate(const String& text, bool acceptExpired, bool acceptSelfSigned) {
  return VerifyCertificatePEM(text, acceptExpired, acceptSelfSigned);
}
inline bool VerifySignature(const String& certificate, const Buffer& signature, const Buffer& data) {
  return VerifySignatureSHA1(certificate, signature, data);
}

}  // namespace EngineCore
}  // namespace Mirovia
