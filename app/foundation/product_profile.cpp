#include "app/foundation/product_profile.h"

#ifndef LUMETRA_SERVICE_URL
#error "LUMETRA_SERVICE_URL is set by the build"
#endif

#ifndef LUMETRA_UPDATE_KEY
#define LUMETRA_UPDATE_KEY ""
#endif

ProductProfile MainProductProfile() {
  const std::string key = LUMETRA_UPDATE_KEY;
  return {"lumetra", "Lumetra", LUMETRA_SERVICE_URL,
          key.empty() ? std::string() : "-----BEGIN PUBLIC KEY-----\n" + key + "\n-----END PUBLIC KEY-----\n"};
}
