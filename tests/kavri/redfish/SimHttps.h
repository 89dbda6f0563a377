#pragma once
// Starts the controller stand-in's HTTPS front end for one test, on a free
// port of 127.0.0.1, with a PKI made for the test. The CA goes where the
// client looks for controller CA files. Stopped by the destructor.
#include "TempRoot.h"
#include "TestPki.h"

#include <memory>
#include <string>
#include <sys/types.h>

class SimHttps {
public:
    // NameOnly: signed by the trusted CA for "localhost" alone, not for the
    // address; OtherCaNameOnly: the same, signed by a CA of its own
    // ("otherca.pem" of the PKI), which nothing trusts unless a test puts it
    // somewhere.
    enum class Cert { Signed, SelfSigned, WrongHost, NameOnly, OtherCaNameOnly };
    explicit SimHttps(const testsupport::TempRoot &root, Cert cert = Cert::Signed, bool trustCa = true);
    ~SimHttps();
    SimHttps(const SimHttps &) = delete;
    SimHttps &operator=(const SimHttps &) = delete;

    unsigned port() const { return port_; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // One control command; returns the reply text.
    std::string control(const std::string &line) const;
    const testsupport::TestPki &pki() const { return *pki_; }

private:
    std::unique_ptr<testsupport::TestPki> pki_;
    std::string socket_;
    pid_t pid_ = -1;
    unsigned port_ = 0;
};
