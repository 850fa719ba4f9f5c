// Reaching a real nats-server that wants TLS with client certificates and a
// token, with certificates made here by openssl: what connects, and what each
// failure tells the person who has to fix it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "process/nats_server.h"
#include "registry_client.h"
#include "support/temp_dir.h"

namespace {

constexpr char kToken[] = "right-token-3f9a";

bool OpenSsl(const std::filesystem::path& dir, const std::string& args) {
  const std::string command =
      "cd '" + dir.string() + "' && timeout 30 openssl " + args + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A CA with a server certificate for 127.0.0.1 and a client certificate, and
// a second CA that signed neither.
bool MakeCertificates(const std::filesystem::path& dir) {
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 ";
  const std::string sign = "-CA ca.pem -CAkey ca.key -CAcreateserial -days 1 ";
  std::ofstream(dir / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
  return OpenSsl(dir, "req -x509 " + key + "-keyout ca.key -out ca.pem -subj /CN=test-ca") &&
         OpenSsl(dir, "req -x509 " + key + "-keyout other.key -out other.pem -subj /CN=other-ca") &&
         OpenSsl(dir, "req " + key + "-keyout server.key -out server.csr -subj /CN=127.0.0.1") &&
         OpenSsl(dir, "x509 -req -in server.csr " + sign + "-out server.pem -extfile san.ext") &&
         OpenSsl(dir, "req " + key + "-keyout client.key -out client.csr -subj /CN=client") &&
         OpenSsl(dir, "x509 -req -in client.csr " + sign + "-out client.pem");
}

// Empty when the operator's client connects; else what it says.
std::string ConnectFailure(const ksn::KsnSettings& settings) {
  std::string error;
  return ksn::RegistryClient::Connect(settings, &error) ? "" : error;
}

ksn::KsnSettings KeyedSettings(const std::string& url) {
  ksn::KsnSettings settings;
  settings.servers = {url};
  settings.console_key = "a console key of the test, long enough";
  return settings;
}

TEST(KsnConnectionTest, TlsWithClientCertificatesAndATokenThroughARealServer) {
  vc_test::TempDir dir;
  ASSERT_TRUE(MakeCertificates(dir.path())) << "is the openssl program installed?";
  const std::filesystem::path d = dir.path();
  std::ofstream(d / "server.conf")
      << "tls { cert_file: \"" << (d / "server.pem").string() << "\", key_file: \""
      << (d / "server.key").string() << "\", ca_file: \"" << (d / "ca.pem").string()
      << "\", verify: true }\nauthorization { token: \"" << kToken << "\" }\n";
  auto server = vc_process::NatsServer::Start({.config_file = (d / "server.conf").string()});
  ASSERT_TRUE(server);

  ksn::KsnSettings good = KeyedSettings(server->url());
  good.ca_file = (d / "ca.pem").string();
  good.cert_file = (d / "client.pem").string();
  good.key_file = (d / "client.key").string();
  good.token = kToken;
  EXPECT_EQ(ConnectFailure(good), "");

  ksn::KsnSettings wrong_ca = good;
  wrong_ca.ca_file = (d / "other.pem").string();
  std::string said = ConnectFailure(wrong_ca);
  EXPECT_NE(said.find("TLS handshake"), std::string::npos) << said;
  EXPECT_NE(said.find("'" + wrong_ca.ca_file + "'"), std::string::npos) << said;

  ksn::KsnSettings no_client_cert = good;
  no_client_cert.cert_file.clear();
  no_client_cert.key_file.clear();
  said = ConnectFailure(no_client_cert);
  EXPECT_NE(said.find("TLS"), std::string::npos) << said;
  EXPECT_NE(said.find("client certificate"), std::string::npos) << said;

  ksn::KsnSettings wrong_token = good;
  wrong_token.token = "wrong-token-77c1";
  said = ConnectFailure(wrong_token);
  EXPECT_NE(said.find("refused the login"), std::string::npos) << said;
  EXPECT_NE(said.find("the token of KSN_NATS_TOKEN"), std::string::npos) << said;
  EXPECT_EQ(said.find("wrong-token"), std::string::npos) << said;

  ksn::KsnSettings password_in_url = good;
  password_in_url.token.clear();
  password_in_url.servers = {"nats://bob:hunter2-pw@127.0.0.1:" + std::to_string(server->port())};
  said = ConnectFailure(password_in_url);
  EXPECT_NE(said.find("refused the login"), std::string::npos) << said;
  EXPECT_NE(said.find("nats://bob:***@127.0.0.1"), std::string::npos) << said;
  EXPECT_EQ(said.find("hunter2"), std::string::npos) << said;
}

TEST(KsnConnectionTest, NoServerBadSettingsAndNoConsoleKeySaySo) {
  std::string said = ConnectFailure(KeyedSettings("nats://127.0.0.1:1"));
  EXPECT_EQ(said, "no NATS server reachable at nats://127.0.0.1:1");
  said = ConnectFailure(KeyedSettings("nats://user:pw9@127.0.0.1:port"));
  EXPECT_EQ(said,
            "bad setting KSN_NATS_URL: 'nats://user:***@127.0.0.1:port' is not a NATS server "
            "address (nats://host:port)");
  ksn::KsnSettings missing_ca = KeyedSettings("nats://127.0.0.1:1");
  missing_ca.ca_file = "/nonexistent/ca.pem";
  said = ConnectFailure(missing_ca);
  EXPECT_EQ(said,
            "bad setting KSN_NATS_CA: cannot read the CA file '/nonexistent/ca.pem': No such file "
            "or directory");
  ksn::KsnSettings keyless = KeyedSettings("nats://127.0.0.1:1");
  keyless.console_key.clear();
  EXPECT_NE(ConnectFailure(keyless).find("no console key"), std::string::npos);
}

}  // namespace
