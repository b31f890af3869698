#pragma once
// A certificate authority and server certificates made at test time (never a stored key).
//
//   TestPki pki({"localhost", "provider.test"}, {"127.0.0.1"});
//   pki.trust();              // SSL_CERT_FILE := the CA file (restored by the destructor)
//   auto ctx = pki.server_context();

#include <boost/asio/ssl/context.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvel::fakes {

class TestPki {
 public:
  // A CA and one server certificate for these DNS names and IP addresses (EC P-256, 1 day).
  TestPki(std::vector<std::string> dns_names, std::vector<std::string> ip_addresses);
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& ca_pem() const noexcept { return ca_pem_; }
  const std::filesystem::path& ca_file() const noexcept { return ca_file_; }

  // Points SSL_CERT_FILE at the CA file for this process (the previous value comes back when
  // the TestPki is destroyed).
  void trust();

  // A TLS server context presenting the server certificate.
  std::shared_ptr<boost::asio::ssl::context> server_context() const;

 private:
  std::string ca_pem_;
  std::string server_cert_pem_;
  std::string server_key_pem_;
  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
  std::optional<std::string> previous_cert_file_;
  bool trusted_ = false;
};

}  // namespace zorvel::fakes
