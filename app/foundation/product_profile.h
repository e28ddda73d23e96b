#pragma once
// The product's identity towards web services.
#include <string>

struct ProductProfile {
  std::string brandId;         // lower case, no blanks: "lumetra"
  std::string displayName;     // shown in messages and request headers: "Lumetra"
  std::string serviceAddress;  // TLS base address of the maker's web service, no path
  bool operator==(const ProductProfile&) const = default;
};

// The profile of the main program; the service address is set at build time
// (CMake cache variable LUMETRA_SERVICE_URL).
ProductProfile MainProductProfile();
