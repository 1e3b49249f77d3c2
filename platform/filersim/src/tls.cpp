/*
 * Makes the OpenSSL server contexts for HTTPS, either from PEM files or from a test CA and a
 * server certificate generated in memory. Both ways start at newServerContext and end with a
 * certificate and its private key installed. A failed step goes through fail, which puts the
 * queued OpenSSL errors into a std::runtime_error, while the unique_ptr owners free what was built
 * so far.
 */
#include "tls.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace filersim {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// sslErrors empties the queue as it reads, so a later failure does not repeat these errors.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + sslErrors()); }

SslCtxPtr newServerContext() {
    SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx) fail("cannot create a TLS context");
    // A client that offers nothing newer than TLS 1.1 fails in the handshake.
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    return ctx;
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) fail("cannot generate a key");
    return key;
}

// The "hash" and "keyid" values are computed from the certificates given in the context, so cert
// must already have its public key, and the issuer its subject key identifier.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (!ext) fail(std::string("cannot make certificate extension ") + value);
    // X509_add_ext stores a copy, so ext is freed here whether or not the call worked.
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (!ok) fail("cannot add certificate extension");
}

// A null issuer makes a self-signed CA, and issuerKey must then be the same key as key. Otherwise
// the result is a server certificate signed by the issuer.
CertPtr newCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
    CertPtr cert(X509_new());
    if (!cert) fail("cannot create a certificate");
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) fail("cannot make a serial number");
    serial[0] &= 0x7f;  // keep it positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()))) {
        BN_free(bn);
        fail("cannot set the serial number");
    }
    BN_free(bn);
    // Starting an hour back lets clients with a slightly slow clock accept the certificate; it
    // ends 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kalix-filersim"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate names itself, which is why its subject is filled in before
    // the issuer name is copied.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (issuer) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
        // This copies the CA's subject key identifier and fails if the CA has none, so the CA
        // branch below has to add one.
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    } else {
        // With pathlen:0 this CA can issue server certificates but no further CA beneath it.
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    }
    // The signature covers every field and extension, so it comes last.
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) fail("cannot sign the certificate");
    return cert;
}

std::string toPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) fail("cannot write the certificate");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO and have no terminating NUL, so they are copied by length before
    // bio is freed.
    return std::string(data, static_cast<size_t>(n));
}

}  // namespace

std::string sslErrors() {
    std::string out;
    unsigned long e;
    // ERR_get_error removes the oldest entry of the calling thread's queue, so errors are joined
    // in the order they occurred.
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!out.empty()) out += "; ";
        out += buf;
    }
    return out.empty() ? "no OpenSSL error" : out;
}

SslCtxPtr serverContextFromFiles(const std::filesystem::path& cert, const std::filesystem::path& key) {
    SslCtxPtr ctx = newServerContext();
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert.c_str()) != 1) fail("cannot load " + cert.string());
    if (SSL_CTX_use_PrivateKey_file(ctx.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) fail("cannot load " + key.string());
    if (SSL_CTX_check_private_key(ctx.get()) != 1) fail(key.string() + " does not match " + cert.string());
    return ctx;
}

SslCtxPtr serverContextGenerated(std::string& caPem) {
    KeyPtr caKey = newKey();
    CertPtr ca = newCert(caKey.get(), "kalix-filersim test CA", nullptr, caKey.get());
    KeyPtr serverKey = newKey();
    CertPtr server = newCert(serverKey.get(), "localhost", ca.get(), caKey.get());

    SslCtxPtr ctx = newServerContext();
    if (SSL_CTX_use_certificate(ctx.get(), server.get()) != 1) fail("cannot use the server certificate");
    // add1 takes its own reference, so ca stays owned here and can still be written out below.
    if (SSL_CTX_add1_chain_cert(ctx.get(), ca.get()) != 1) fail("cannot add the CA to the chain");
    if (SSL_CTX_use_PrivateKey(ctx.get(), serverKey.get()) != 1) fail("cannot use the server key");
    // Set last, so caPem is unchanged if a step throws. The CA key is dropped on return, and
    // nothing more can be issued under this CA.
    caPem = toPem(ca.get());
    return ctx;
}

}  // namespace filersim
