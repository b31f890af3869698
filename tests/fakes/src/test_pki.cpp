/*
 * Makes a short-lived CA and a server certificate signed by it, and writes only the CA certificate
 * to a temporary directory. `server_context` hands the server certificate and key to a TLS server,
 * while `trust` points SSL_CERT_FILE at the CA file for clients that load OpenSSL's default
 * locations. That variable belongs to the whole process, so the destructor puts the earlier value
 * back before it removes the directory.
 */
#include "zorvel/fakes/test_pki.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <random>
#include <stdexcept>

namespace zorvel::fakes {

namespace {

// Frees the key on every way out, including a throwing `check`. It must not be copied, since both
// copies would free the same pointer.
struct Key {
  EVP_PKEY* p = EVP_EC_gen("P-256");
  ~Key() { EVP_PKEY_free(p); }
};
struct Cert {
  X509* p = X509_new();
  ~Cert() { X509_free(p); }
};

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test pki: ") + what);
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so the original is still freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

void fill(X509* cert, EVP_PKEY* key, const char* cn, long serial) {
  // Version numbers are stored from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago until a day from now, so a slightly slow clock still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  // This points at the name inside the certificate: the entry added below changes the certificate
  // directly, and there is nothing to free.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own memory, so it is copied before the BIO is freed.
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string pem_of(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher is given, so the key is written unencrypted and `server_context` can load it without
  // a password.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

}  // namespace

TestPki::TestPki(std::vector<std::string> dns_names, std::vector<std::string> ip_addresses) {
  std::random_device rd;
  // The mask keeps 23 bits, so the serials stay positive. The random start matters because every
  // instance uses the same CA name, and certificates are told apart by issuer and serial.
  const long serial_base = static_cast<long>(rd() & 0x7fffff);
  Key ca_key, server_key;
  check(ca_key.p && server_key.p, "key generation");
  Cert ca, server;
  fill(ca.p, ca_key.p, "Zorvel Test CA", serial_base + 1);
  X509_set_issuer_name(ca.p, X509_get_subject_name(ca.p));
  add_ext(ca.p, ca.p, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca.p, ca.p, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The "hash" value is computed from the certificate's public key, so `fill` has to run first.
  add_ext(ca.p, ca.p, NID_subject_key_identifier, "hash");
  // The signature covers everything set so far, so signing comes after the last extension.
  check(X509_sign(ca.p, ca_key.p, EVP_sha256()) > 0, "sign ca");

  fill(server.p, server_key.p, dns_names.empty() ? "server" : dns_names.front().c_str(), serial_base + 2);
  X509_set_issuer_name(server.p, X509_get_subject_name(ca.p));
  add_ext(server.p, ca.p, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(server.p, ca.p, NID_ext_key_usage, "serverAuth");
  std::string san;
  for (const auto& d : dns_names) san += (san.empty() ? "" : ",") + ("DNS:" + d);
  for (const auto& ip : ip_addresses) san += (san.empty() ? "" : ",") + ("IP:" + ip);
  if (!san.empty()) add_ext(server.p, ca.p, NID_subject_alt_name, san);
  check(X509_sign(server.p, ca_key.p, EVP_sha256()) > 0, "sign server");

  ca_pem_ = pem_of(ca.p);
  server_cert_pem_ = pem_of(server.p);
  server_key_pem_ = pem_of(server_key.p);

  dir_ = std::filesystem::temp_directory_path() /
         ("zorvel-test-pki-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir_);
  ca_file_ = dir_ / "ca.pem";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // `trust` can name it.
  std::ofstream(ca_file_) << ca_pem_;
}

TestPki::~TestPki() {
  if (trusted_) {
    if (previous_cert_file_) {
      ::setenv("SSL_CERT_FILE", previous_cert_file_->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void TestPki::trust() {
  if (!trusted_) {
    // Saved on the first call only; a second call would otherwise record this object's own file as
    // the earlier value.
    if (const char* v = std::getenv("SSL_CERT_FILE")) previous_cert_file_ = v;
    trusted_ = true;
  }
  ::setenv("SSL_CERT_FILE", ca_file_.c_str(), 1);
}

std::shared_ptr<boost::asio::ssl::context> TestPki::server_context() const {
  auto ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  ctx->use_certificate_chain(boost::asio::buffer(server_cert_pem_));
  ctx->use_private_key(boost::asio::buffer(server_key_pem_), boost::asio::ssl::context::pem);
  return ctx;
}

}  // namespace zorvel::fakes
