/*
 * Keeps the roots that plug-in certificates must chain to, and checks certificates and signatures
 * with OpenSSL. Built-in anchors are PEM text that is parsed afresh each time a store is filled.
 * Added anchors are parsed once and held in a fixed-size, mutex-guarded list that owns one
 * reference to each. VerifyCertificatePEM builds a new X509_STORE through FillStore on every call,
 * so anchors added or removed take effect on the next check. LoadCertificatePEM is the one parser
 * every path uses, and both verification functions leave OpenSSL's error queue empty when they
 * return.
 */
#include "HighLevel/AI/PluginCertificates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Mutex.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// Defined here with external linkage so every user compares against the same marker text; neither
// string includes a line break.
const char* const kPEMCertificateBegin = "-----BEGIN CERTIFICATE-----";
const char* const kPEMCertificateEnd = "-----END CERTIFICATE-----";

namespace {

// Published root certificates of the authorities that sign plug-ins.
const char* const kBuiltInAnchors[] = {
    // GlobalSign Root CA (GlobalSign nv-sa, Root CA), valid until 2028.
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDdTCCAl2gAwIBAgILBAAAAAABFUtaw5QwDQYJKoZIhvcNAQEFBQAwVzELMAkG\n"
    "A1UEBhMCQkUxGTAXBgNVBAoTEEdsb2JhbFNpZ24gbnYtc2ExEDAOBgNVBAsTB1Jv\n"
    "b3QgQ0ExGzAZBgNVBAMTEkdsb2JhbFNpZ24gUm9vdCBDQTAeFw05ODA5MDExMjAw\n"
    "MDBaFw0yODAxMjgxMjAwMDBaMFcxCzAJBgNVBAYTAkJFMRkwFwYDVQQKExBHbG9i\n"
    "YWxTaWduIG52LXNhMRAwDgYDVQQLEwdSb290IENBMRswGQYDVQQDExJHbG9iYWxT\n"
    "aWduIFJvb3QgQ0EwggEiMA0GCSqGSIb3DQEBAQUAA4IBDwAwggEKAoIBAQDaDuaZ\n"
    "jc6j40+Kfvvxi4Mla+pIH/EqsLmVEQS98GPR4mdmzxzdzxtIK+6NiY6arymAZavp\n"
    "xy0Sy6scTHAHoT0KMM0VjU/43dSMUBUc71DuxC73/OlS8pF94G3VNTCOXkNz8kHp\n"
    "1Wrjsok6Vjk4bwY8iGlbKk3Fp1S4bInMm/k8yuX9ifUSPJJ4ltbcdG6TRGHRjcdG\n"
    "snUOhugZitVtbNV4FpWi6cgKOOvyJBNPc1STE4U6G7weNLWLBYy5d4ux2x8gkasJ\n"
    "U26Qzns3dLlwR5EiUWMWea6xrkEmCMgZK9FGqkjWZCrXgzT/LCrBbBlDSgeF59N8\n"
    "9iFo7+ryUp9/k5DPAgMBAAGjQjBAMA4GA1UdDwEB/wQEAwIBBjAPBgNVHRMBAf8E\n"
    "BTADAQH/MB0GA1UdDgQWBBRge2YaRQ2XyolQL30EzTSo//z9SzANBgkqhkiG9w0B\n"
    "AQUFAAOCAQEA1nPnfE920I2/7LqivjTFKDK1fPxsnCwrvQmeU79rXqoRSLblCKOz\n"
    "yj1hTdNGCbM+w6DjY1Ub8rrvrTnhQ7k4o+YviiY776BQVvnGCv04zcQLcFGUl5gE\n"
    "38NflNUVyRRBnMRddWQVDf9VMOyGj/8N7yy5Y0b2qvzfvGn9LhJIZJrglfCm7ymP\n"
    "AbEVtQwdpf5pLGkkeB6zpxxxYu7KyJesF12KwvhHhm4qxFYxldBniYUr+WymXUad\n"
    "DKqC5JlR3XC321Y9YeRq4VzW9v493kHMB65jUr9TU/Qr6cf9tveCX4XSQRjbgbME\n"
    "HMUfpIBvFSDJ3gyICh3WZlXi/EjJKSZp4A==\n"
    "-----END CERTIFICATE-----\n",
};

// Derived from the array, so an anchor appended to kBuiltInAnchors is counted and loaded with no
// other change.
constexpr uint32_t kBuiltInAnchorCount = sizeof(kBuiltInAnchors) / sizeof(kBuiltInAnchors[0]);

// Certificates added at run time. Slots [0, count) each hold one reference that this list owns,
// and RemoveAddedTrustAnchors frees them. Every read or write of count or the slots takes lock.
struct AddedAnchors {
  Mutex lock;
  X509* anchors[PluginCertificates::kMaxAddedAnchors] = {};
  uint32_t count = 0;
};

// A function-local static is built on first use, so the list exists before any caller touches it
// whatever the order of static initialisation.
AddedAnchors& GetAddedAnchors() {
  static AddedAnchors added;
  return added;
}

// OpenSSL's queued errors as one text (empty when there are none); the queue
// is emptied.
void LogOpenSSLErrors() {
  // Without a memory BIO the errors cannot be printed, but they are still dropped so later checks
  // start from an empty queue.
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) {
    ERR_clear_error();
    return;
  }
  ERR_print_errors(bio);
  char* text = nullptr;
  // The pointer returned here points into the BIO's own buffer and is not NUL-terminated, hence
  // the explicit length and %.*s. It stays valid until BIO_free below.
  long length = BIO_get_mem_data(bio, &text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  // Trailing line breaks were trimmed first, so a queue that printed only a newline logs nothing.
  if (length > 0) Log::WarningF(kLogDebug, "%.*s", static_cast<int>(length), text);
  BIO_free(bio);
}

// A text shorter than the suffix is false without reading before its start. Example: a length of
// 10 checked against the 25-byte end marker gives false.
bool EndsWith(const char* text, size_t length, const char* suffix) {
  const size_t suffixLength = std::strlen(suffix);
  return length >= suffixLength && std::memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

}  // namespace

uint32_t PluginCertificates::GetBuiltInAnchorCount() { return kBuiltInAnchorCount; }

const char* PluginCertificates::GetBuiltInAnchor(uint32_t index) {
  // An index equal to the count is already past the end and gives null.
  return index < kBuiltInAnchorCount ? kBuiltInAnchors[index] : nullptr;
}

bool PluginCertificates::AddTrustAnchorPEM(const char* pem) {
  // The text is parsed before the lock is taken, so a slow or failing parse never holds the lock.
  X509* certificate = LoadCertificatePEM(pem);
  if (!certificate) return false;
  AddedAnchors& added = GetAddedAnchors();
  added.lock.Lock();
  // The room test and the store into the slot happen under one lock, so two callers cannot both
  // take the last slot.
  const bool room = added.count < kMaxAddedAnchors;
  if (room) added.anchors[added.count++] = certificate;
  added.lock.Unlock();
  // A full list keeps nothing, so the freshly parsed certificate is released here, outside the
  // lock.
  if (!room) X509_free(certificate);
  return room;
}

void PluginCertificates::RemoveAddedTrustAnchors() {
  AddedAnchors& added = GetAddedAnchors();
  added.lock.Lock();
  // Frees every reference the list owns and nulls each slot, so a later fill adds only anchors
  // added after this call.
  for (uint32_t i = 0; i < added.count; ++i) {
    X509_free(added.anchors[i]);
    added.anchors[i] = nullptr;
  }
  added.count = 0;
  added.lock.Unlock();
}

uint32_t PluginCertificates::GetAddedAnchorCount() {
  AddedAnchors& added = GetAddedAnchors();
  added.lock.Lock();
  const uint32_t count = added.count;
  added.lock.Unlock();
  return count;
}

void PluginCertificates::FillStore(x509_store_st* store) {
  // A null store is ignored.
  if (!store) return;
  for (uint32_t i = 0; i < kBuiltInAnchorCount; ++i) {
    // Built-in text is parsed on every fill. An anchor that fails to parse is skipped, so the
    // store may hold fewer built-ins than kBuiltInAnchorCount.
    X509* anchor = LoadCertificatePEM(kBuiltInAnchors[i]);
    if (!anchor) continue;
    X509_STORE_add_cert(store, anchor);  // the store takes its own reference
    X509_free(anchor);
  }
  AddedAnchors& added = GetAddedAnchors();
  added.lock.Lock();
  // Added anchors are passed on without being freed: the list keeps its reference and the store
  // takes another.
  for (uint32_t i = 0; i < added.count; ++i) X509_STORE_add_cert(store, added.anchors[i]);
  added.lock.Unlock();
}

x509_st* LoadCertificatePEM(const char* text, const char* secondPart) {
  // Null or empty text gives null before any BIO is made.
  if (!text || !*text) return nullptr;
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return nullptr;
  X509* certificate = nullptr;
  const size_t length = std::strlen(text);
  const size_t secondLength = secondPart ? std::strlen(secondPart) : 0;
  // BIO_write takes an int length, so a part longer than INT32_MAX is refused. Both parts are
  // written back to back into one buffer, so text may end partway through a line that secondPart
  // finishes.
  if (length <= INT32_MAX && secondLength <= INT32_MAX &&
      BIO_write(bio, text, static_cast<int>(length)) == static_cast<int>(length) &&
      (secondLength == 0 ||
       BIO_write(bio, secondPart, static_cast<int>(secondLength)) == static_cast<int>(secondLength))) {
    // Only the first PEM certificate in the buffer is read; any bytes after it are not examined.
    certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  }
  BIO_free(bio);
  return certificate;
}

bool VerifyCertificatePEM(const String& text, bool acceptExpired, bool acceptSelfSigned) {
  const char* pem = text.GetBuffer();
  const size_t length = text.GetCharacterCount();
  // The text must start with the begin marker and end exactly with the end marker. A line break
  // after the end marker is therefore refused before any parsing.
  if (length == 0 || std::strncmp(pem, kPEMCertificateBegin, std::strlen(kPEMCertificateBegin)) != 0 ||
      !EndsWith(pem, length, kPEMCertificateEnd)) {
    return false;
  }
  X509* certificate = LoadCertificatePEM(pem);
  if (!certificate) {
    // A parse failure clears the queue and returns without logging.
    ERR_clear_error();
    return false;
  }
  bool result = false;
  X509_STORE* store = X509_STORE_new();
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  if (store && context) {
    // Each call gets a fresh store, filled with every built-in and added anchor that parses.
    PluginCertificates::FillStore(store);
    // No untrusted chain is passed, so only anchors in the store can complete the path from the
    // certificate.
    if (X509_STORE_CTX_init(context, store, certificate, nullptr) == 1) {
      if (X509_verify_cert(context) == 1) {
        result = true;
      } else {
        const int error = X509_STORE_CTX_get_error(context);
        // Only the single error the verifier reported is weighed. An expired certificate passes
        // only with acceptExpired set, and a self-signed leaf only with acceptSelfSigned set.
        if ((error == X509_V_ERR_CERT_HAS_EXPIRED && acceptExpired) ||
            (error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT && acceptSelfSigned)) {
          result = true;
        } else {
          Log::Warning(kLogDebug, X509_verify_cert_error_string(error));
        }
      }
    }
  }
  // Every path reaches this cleanup. OpenSSL's free functions accept null, so a failed allocation
  // above needs no separate handling.
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  X509_free(certificate);
  ERR_clear_error();
  return result;
}

bool VerifySignatureSHA1(const String& certificate, const Buffer& signature, const Buffer& data) {
  // An empty signature or empty data is refused before the certificate is parsed.
  if (signature.GetSize() == 0 || data.GetSize() == 0) return false;
  X509* parsed = LoadCertificatePEM(certificate.GetBuffer());
  // X509_get_pubkey returns a new reference, which is released at the end along with the context
  // and the certificate.
  EVP_PKEY* key = parsed ? X509_get_pubkey(parsed) : nullptr;
  if (!key) {
    X509_free(parsed);
    ERR_clear_error();
    return false;
  }
  bool result = false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // The key's type selects the verification scheme and SHA-1 is the digest. The data goes in as
  // one update, and the final call checks it against the signature.
  if (context && EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key) == 1 &&
      EVP_DigestVerifyUpdate(context, data.GetData(), data.GetSize()) == 1) {
    result = EVP_DigestVerifyFinal(context, signature.GetData(), signature.GetSize()) == 1;
  }
  // Only a failed check reports OpenSSL's queue, and the clear after it leaves the queue empty in
  // either case.
  if (!result) LogOpenSSLErrors();
  ERR_clear_error();
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  X509_free(parsed);
  return result;
}

}  // namespace EngineCore
}  // namespace Mirovia
