#pragma once
// The product's identity towards web services.
#include <string>

struct ProductProfile {
  std::string brandId;         // lower case, no blanks: "lumetra"
  std::string displayName;     // shown in messages and request headers: "Lumetra"
  std::string serviceAddress;  // TLS base address of the maker's web service, no path
  // The maker's Ed25519 public key (PEM) that signs the update installers;
  // empty: no installer is ever run, updates come from the download page only.
  std::string updateKeyPem;
  // The User-Agent every request to the maker's web service sends.
  std::string userAgent;
  bool operator==(const ProductProfile&) const = default;
};

// The profile of the main program (the environment variable LUMETRA_SERVICE_URL,
// when set, replaces the service address; empty: no web service); the
// service address and the update key are
// set at build time (CMake cache variables LUMETRA_SERVICE_URL and
// LUMETRA_UPDATE_KEY, the key's DER form in Base64 on one line).
ProductProfile MainProductProfile();
