#include "app/foundation/product_profile.h"

#include <cstdlib>

#ifndef LUMETRA_SERVICE_URL
#error "LUMETRA_SERVICE_URL is set by the build"
#endif

#ifndef LUMETRA_UPDATE_KEY
#define LUMETRA_UPDATE_KEY ""
#endif

ProductProfile MainProductProfile() {
  const std::string key = LUMETRA_UPDATE_KEY;
  // The environment may name another service, or none (empty): test runs on a
  // machine of their own reach no web service.
  const char* service = std::getenv("LUMETRA_SERVICE_URL");
  return {"lumetra", "Lumetra", service ? service : LUMETRA_SERVICE_URL,
          key.empty() ? std::string() : "-----BEGIN PUBLIC KEY-----\n" + key + "\n-----END PUBLIC KEY-----\n",
          "Lumetra"};
}
