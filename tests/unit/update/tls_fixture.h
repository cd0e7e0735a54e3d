#pragma once
// A certificate authority made for one test run, the certificates it signs,
// and an HTTPS server on 127.0.0.1 that presents one of them. No file of it
// outlives the run; nothing reaches outside the machine.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/platform/platform.h"
#include "unit/support/sandbox.h"

namespace hoardex::testing {

struct Key {
  EVP_PKEY* k = EVP_EC_gen("P-256");
  Key() {
    if (!k) throw std::runtime_error("key generation failed");
  }
  ~Key() { EVP_PKEY_free(k); }
};

struct Cert {
  X509* x = X509_new();
  ~Cert() { X509_free(x); }
};

inline void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension failed");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Signs `cert` (subject `cn`, key `key`) with `issuer_key`; `issuer` null
// makes it self-signed.
inline void fill_cert(Cert& cert, const Key& key, const std::string& cn, X509* issuer, const Key& issuer_key,
                      bool ca, const std::string& san, long serial) {
  X509_set_version(cert.x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.x), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.x), 24 * 3600);
  X509_set_pubkey(cert.x, key.k);
  X509_NAME* name = X509_get_subject_name(cert.x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.x, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.x;
  if (ca) {
    add_ext(cert.x, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert.x, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.x, signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert.x, signer, NID_subject_alt_name, san.c_str());
  }
  add_ext(cert.x, signer, NID_subject_key_identifier, "hash");
  if (!X509_sign(cert.x, issuer_key.k, EVP_sha256())) throw std::runtime_error("signing failed");
}

inline void write_pem(const std::filesystem::path& p, X509* cert) {
  FILE* f = std::fopen(p.string().c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + p.string());
  PEM_write_X509(f, cert);
  std::fclose(f);
}
inline void write_pem(const std::filesystem::path& p, EVP_PKEY* key) {
  FILE* f = std::fopen(p.string().c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + p.string());
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

// The run's CA, and server certificates: one it signed for 127.0.0.1, one
// it signed for another name (its common name alone says 127.0.0.1, which
// must not count), one signed by nobody it knows.
class TestPki {
 public:
  TestPki() {
    // As the program at start (platform::prepare_stop_signals): a write on a
    // socket a cancel has shut down must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    fill_cert(ca_, ca_key_, "Hoardex Test CA", nullptr, ca_key_, true, "", 1);
    write_pem(ca_file(), ca_.x);
    make_leaf("good", "IP:127.0.0.1", ca_.x, ca_key_, 2);
    make_leaf("wrong_name", "DNS:updates.example.invalid", ca_.x, ca_key_, 3);
    Key stranger_key;
    Cert stranger;
    fill_cert(stranger, stranger_key, "Stranger CA", nullptr, stranger_key, true, "", 4);
    make_leaf("stranger", "IP:127.0.0.1", stranger.x, stranger_key, 5);
  }
  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  std::filesystem::path cert(const std::string& which) const { return dir_.path() / (which + ".crt"); }
  std::filesystem::path key(const std::string& which) const { return dir_.path() / (which + ".key"); }

 private:
  void make_leaf(const std::string& which, const std::string& san, X509* issuer, const Key& issuer_key, long serial) {
    Key k;
    Cert c;
    fill_cert(c, k, "127.0.0.1", issuer, issuer_key, false, san, serial);
    write_pem(cert(which), c.x);
    write_pem(key(which), k.k);
  }
  TempDir dir_;
  Key ca_key_;
  Cert ca_;
};

// An httplib HTTPS server on 127.0.0.1 at a port of the system's choice,
// run on its own thread; counts the requests it was asked.
class TlsServer {
 public:
  TlsServer(const TestPki& pki, const std::string& which)
      : server_(pki.cert(which).string().c_str(), pki.key(which).string().c_str()) {
    server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server could not bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TlsServer() {
    server_.stop();
    thread_.join();
  }
  httplib::SSLServer& http() { return server_; }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::atomic<int> requests{0};

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

// A test suite whose HTTPS calls trust the run's CA (SSL_CERT_FILE, put
// back after each test); one CA for the whole suite, made once.
class TrustingTestPki : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = new TestPki(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  void SetUp() override {
    saved_cert_ = platform::env("SSL_CERT_FILE");
    platform::set_env("SSL_CERT_FILE", pki_->ca_file().string());
  }
  void TearDown() override { platform::set_env("SSL_CERT_FILE", saved_cert_); }

  static inline TestPki* pki_ = nullptr;

 private:
  std::optional<std::string> saved_cert_;
};

}  // namespace hoardex::testing
