// A dialog that calls the exports instead of the editor.
#pragma once
#include "api/api_common.h"
