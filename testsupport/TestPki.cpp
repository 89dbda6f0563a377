/*
 * Fills a folder with keys and certificates by running openssl step by step. makeCa() writes a
 * self-signed CA, and signedCert() makes a key, a request and a certificate signed by a CA already
 * in the folder, so the CA has to come first. A step with a nonzero exit code throws and leaves
 * the earlier files in place.
 */
#include "TestPki.h"

#include "RunProgram.h"

#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {
void openssl(const std::vector<std::string> &args) {
    RunResult r = runProgram("/usr/bin/openssl", args);
    if (r.exitCode != 0)
        throw std::runtime_error("openssl " + args.front() + " failed: " + r.err);
}

void makeCa(const std::string &dir, const std::string &name, const std::string &cn) {
    // -nodes leaves the key unencrypted, so signing later needs no passphrase. The critical
    // CA:TRUE and keyCertSign extensions let verifiers accept it as an issuer.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384", "-nodes", "-keyout",
             dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem", "-days", "2", "-subj", "/CN=" + cn,
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

void signedCert(const std::string &dir, const std::string &name, const std::string &cn, const std::string &ext,
                const std::string &ca = "ca") {
    const std::string key = dir + "/" + name + ".key";
    openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384", "-out", key});
    openssl({"req", "-new", "-key", key, "-subj", "/CN=" + cn, "-out", dir + "/" + name + ".csr"});
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before openssl reads it.
    std::ofstream(dir + "/" + name + ".ext") << ext;
    openssl({"x509", "-req", "-in", dir + "/" + name + ".csr", "-CA", dir + "/" + ca + ".pem", "-CAkey",
             dir + "/" + ca + ".key", "-CAcreateserial", "-days", "2", "-sha256", "-extfile", dir + "/" + name + ".ext",
             "-out", dir + "/" + name + ".pem"});
}
} // namespace

TestPki::TestPki(const std::string &dir) : dir_(dir) {
    makeCa(dir, "ca", "Test Controller CA");
    signedCert(dir, "server", "localhost",
               "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n");
    // Same CA and same usage as the server certificate, so a client that trusts the CA has just
    // the host name to reject.
    signedCert(dir, "wronghost", "wrong.test",
               "basicConstraints=CA:FALSE\nsubjectAltName=DNS:wrong.test\nextendedKeyUsage=serverAuth\n");
    signedCert(dir, "client", "kavri-client", "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n");
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384", "-nodes", "-keyout",
             dir + "/self.key", "-out", dir + "/self.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    // Needs the client certificate and key made above.
    openssl({"pkcs12", "-export", "-in", dir + "/client.pem", "-inkey", dir + "/client.key", "-out",
             dir + "/client.pfx", "-passout", std::string("pass:") + pfxPassword()});
}

void TestPki::addCa(const std::string &name) const { makeCa(dir_, name, "Test CA " + name); }

// `name` serves as both file stem and common name, so reusing one overwrites the earlier files.
// `names` goes unchanged into the extension line: "DNS:localhost" gives
// "subjectAltName=DNS:localhost".
void TestPki::issue(const std::string &ca, const std::string &name, const std::string &names) const {
    signedCert(dir_, name, name,
               "basicConstraints=CA:FALSE\nsubjectAltName=" + names + "\nextendedKeyUsage=serverAuth\n", ca);
}

} // namespace testsupport
