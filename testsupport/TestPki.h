#pragma once
// A throw-away PKI made with the openssl command line for one test: a CA, a
// server certificate it signed (for 127.0.0.1 and "localhost"), a
// self-signed server certificate, and a client certificate and key with a
// PKCS #12 copy. Files live in a folder the fixture removes at the end.
#include <string>

namespace testsupport {

class TestPki {
public:
    // `dir` must exist; files are written into it. Throws on failure.
    explicit TestPki(const std::string &dir);

    std::string caCert() const { return dir_ + "/ca.pem"; }
    std::string serverCert() const { return dir_ + "/server.pem"; }
    std::string serverKey() const { return dir_ + "/server.key"; }
    // Signed by the CA, but for another host name only.
    std::string wrongHostCert() const { return dir_ + "/wronghost.pem"; }
    std::string wrongHostKey() const { return dir_ + "/wronghost.key"; }
    std::string selfSignedCert() const { return dir_ + "/self.pem"; }
    std::string selfSignedKey() const { return dir_ + "/self.key"; }
    std::string clientCert() const { return dir_ + "/client.pem"; }
    std::string clientKey() const { return dir_ + "/client.key"; }
    std::string clientPfx() const { return dir_ + "/client.pfx"; }
    static const char *pfxPassword() { return "pfxpass"; }

    // A further CA of its own, "<name>.pem" and "<name>.key" in the folder.
    void addCa(const std::string &name) const;
    // A server certificate "<name>.pem" with its key "<name>.key", signed by
    // the CA `ca` ("ca" or one added) for the subject alternative names
    // `names` (as "DNS:localhost").
    void issue(const std::string &ca, const std::string &name, const std::string &names) const;
    std::string file(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

} // namespace testsupport
