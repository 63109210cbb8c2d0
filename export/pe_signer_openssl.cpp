// The signer's name with OpenSSL, which this build links for SHA-256.
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "pe_signature.h"

namespace pe_signature {

namespace {

constexpr uint16_t PKCS_SIGNED_DATA = 0x0002;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA

}  // namespace

// Reads the WIN_CERTIFICATE header: its length, which counts the 8 header bytes, at offset 0 and
// its certificate type at offset 6; only a PKCS#7 SignedData entry is parsed.
std::string signerName(const Bytes& file, const Table& t) {
    if (!t.present || t.size < 8 || t.offset + t.size > file.size())
        return {};
    const uint8_t* entry = &file[t.offset];
    const uint32_t length = readLe32(entry);
    if (length <= 8 || length > t.size || readLe16(entry + 6) != PKCS_SIGNED_DATA)
        return {};
    const unsigned char* der = entry + 8;
    // The DER data is the length minus the 8 header bytes; the parsed PKCS7 is released by
    // PKCS7_free at the end.
    PKCS7* p7 = d2i_PKCS7(nullptr, &der, long(length - 8));
    if (!p7)
        return {};
    std::string name;
    // The stack from PKCS7_get0_signers is released with sk_X509_free while its certificates are
    // not; only the first commonName of the first signer is returned, converted to UTF-8 in a
    // buffer OPENSSL_free releases.
    STACK_OF(X509)* signers = PKCS7_type_is_signed(p7) ? PKCS7_get0_signers(p7, nullptr, 0) : nullptr;
    if (signers && sk_X509_num(signers) > 0) {
        X509_NAME* subject = X509_get_subject_name(sk_X509_value(signers, 0));
        const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        const ASN1_STRING* cn =
            at >= 0 ? X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)) : nullptr;
        unsigned char* utf8 = nullptr;
        const int len = cn ? ASN1_STRING_to_UTF8(&utf8, cn) : -1;
        if (len > 0)
            name.assign(reinterpret_cast<const char*>(utf8), size_t(len));
        OPENSSL_free(utf8);
    }
    sk_X509_free(signers);
    PKCS7_free(p7);
    return name;
}

}  // namespace pe_signature
