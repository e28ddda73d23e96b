#include "app/foundation/product_profile.h"

#ifndef LUMETRA_SERVICE_URL
#error "LUMETRA_SERVICE_URL is set by the build"
#endif

ProductProfile MainProductProfile() { return {"lumetra", "Lumetra", LUMETRA_SERVICE_URL}; }
